#!/usr/bin/env bash
# Runs one fuzz target for a while: fuzz/run.sh NAME [SECONDS] [more libFuzzer arguments or seed folders]
# Builds build-fuzz (clang, ASan+UBSan, libFuzzer), keeps the inputs it finds in
# build-fuzz/fuzz-work/NAME/corpus and crashes in build-fuzz/fuzz-work/NAME/artifacts; the saved
# inputs of fuzz/corpus/NAME are read as seeds and never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: fuzz/run.sh NAME [SECONDS] [libFuzzer arguments...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DONDREL_FUZZ=ON -DONDREL_GUI=OFF -DONDREL_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target "fuzz_$name"
work="$build/fuzz-work/$name"
mkdir -p "$work/corpus" "$work/artifacts"
seeds=()
[ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
exec "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" "$@"
