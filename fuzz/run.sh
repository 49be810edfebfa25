#!/usr/bin/env bash
# Runs one libFuzzer target for N seconds on its saved inputs (new findings land in fuzz/findings/).
# Usage: fuzz/run.sh NAME [SECONDS]   (builds build-fuzz with clang first)
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
seconds=${2:-60}
if [ ! -d build-fuzz ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DONDREL_FUZZ=ON -DONDREL_GUI=OFF -DONDREL_TESTS=OFF
fi
cmake --build build-fuzz -j2 --target "fuzz_$name"
mkdir -p "fuzz/corpus/$name" "fuzz/findings/$name" "build-fuzz/work/$name"
exec build-fuzz/fuzz/"fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="fuzz/findings/$name/" "build-fuzz/work/$name" "fuzz/corpus/$name"
