#!/usr/bin/env bash
# Runs one fuzz target for a while: fuzz/run.sh NAME [SECONDS] [more libFuzzer arguments or seed folders]
# Builds build-fuzz (clang, ASan+UBSan, libFuzzer), keeps the inputs it finds in
# build-fuzz/fuzz-work/NAME/corpus and crashes in build-fuzz/fuzz-work/NAME/artifacts; the saved
# inputs of fuzz/corpus/NAME are read as seeds and never changed. The last line says whether the run
# found something (a crash, a sanitizer report, undefined behaviour); the whole output is kept in
# build-fuzz/fuzz-work/NAME/last-run.log. A finding exits non-zero.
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
log="$work/last-run.log"
# The build makes undefined behaviour fatal; the stack trace tells where it happened.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
set +e
"$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n1)
saved=$(sed -n "s/.*Test unit written to \(.*\)/\1/p" "$log" | tail -n1)
if grep -q 'runtime error:' "$log"; then
    echo "fuzz_$name: FOUND UNDEFINED BEHAVIOUR (the 'runtime error:' above); input: ${saved:-none saved}" >&2
elif [ "$rc" -ne 0 ]; then
    echo "fuzz_$name: FOUND A FAULT (exit $rc, see above); input: ${saved:-none saved}" >&2
else
    echo "fuzz_$name: no findings in ${runs:-?} runs" >&2
fi
exit "$rc"
