#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan, runs every test,
# then builds the fuzz targets with clang and replays their saved inputs once.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# Cache hits across clones in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# A one-off build of everything: sources compile in batches (ONDREL_UNITY), which takes less than
# half the processor time; configure with -DONDREL_UNITY=OFF to rebuild single files while working.
# clang builds the sanitizer build in a quarter less processor time than GCC (its precompiled headers
# load lazily: each test program's compile takes a third of GCC's); the fuzz build below needs it
# anyway. A build folder made with another compiler is configured afresh (CMake would drop the
# options given here when it finds the compiler changed).
if [ -f build-test/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' build-test/CMakeCache.txt; then
    rm -rf build-test/CMakeCache.txt build-test/CMakeFiles
fi
cmake -S . -B build-test -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DONDREL_SANITIZE=ON \
    -DONDREL_BENCH=ON -DONDREL_UNITY=ON
cmake --build build-test -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test --output-on-failure --no-tests=error -j"$jobs"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DONDREL_FUZZ=ON -DONDREL_GUI=OFF -DONDREL_TESTS=OFF \
    -DONDREL_UNITY=ON
cmake --build build-fuzz -j"$jobs" --target fuzz_all
if ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then
    ctest --test-dir build-fuzz --output-on-failure -L fuzz
fi
