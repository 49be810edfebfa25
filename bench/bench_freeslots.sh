#!/usr/bin/env bash
# Free-slot benchmark: one 10-minute FLAC among 39 of 30 seconds, to MP3 (lame -V2) with 2
# processes through `ondrel-cli convert`, with the files dealt out at Start (file i to process
# i mod 2) and with --free-slots (each process takes the next file when it is done). The two
# sides take turns ROUNDS times (default 2); prints each side's best time and their ratio.
#
#   bench/bench_freeslots.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$build/bin/ondrel-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
# The long file first: dealt out in turn, its process also gets every other short file.
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=300:sample_rate=44100:duration=600" -ac 2 -c:a flac \
    "$work/src/00-long.flac"
for i in $(seq -w 1 39); do
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((300 + 10#$i * 10)):sample_rate=44100:duration=30" \
        -ac 2 -c:a flac "$work/src/track$i.flac"
done

rounds=${ROUNDS:-2}
now() { date +%s.%N; }
run() { # $1 = extra option or empty
    rm -rf "$work/out" "$work/data"
    mkdir -p "$work/out" "$work/data"
    local start
    start=$(now)
    "$cli" convert --data-dir "$work/data" --codec lame --processes 2 --out "$work/out" --no-verify \
        --set Settings.Tags=0 --set Settings.folder=0 --set Settings.FolderSuf=0 ${1:+"$1"} \
        "$work/src" > "$work/run.log" 2>&1 || { cat "$work/run.log" >&2; exit 1; }
    awk "BEGIN{print $(now) - $start}"
}
fixed_best=""
free_best=""
for round in $(seq 1 "$rounds"); do
    fixed=$(run "")
    free=$(run --free-slots)
    echo "round $round: dealt at Start ${fixed} s, free slots ${free} s"
    fixed_best=$(awk -v a="$fixed" -v b="$fixed_best" 'BEGIN{print (b == "" || a < b) ? a : b}')
    free_best=$(awk -v a="$free" -v b="$free_best" 'BEGIN{print (b == "" || a < b) ? a : b}')
done
echo "best: dealt at Start ${fixed_best} s, free slots ${free_best} s, ratio $(awk "BEGIN{printf \"%.3f\", $free_best / $fixed_best}")"
