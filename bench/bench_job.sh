#!/usr/bin/env bash
# Job benchmark: 40 generated 30-second stereo FLAC files to MP3 (lame -V2) with 2 processes through
# `ondrel-cli convert`, against the same files encoded by a plain shell pipeline run 2 at a time
# (ffmpeg decode piped into lame), in the same run. Prints both wall times and their ratio.
#
#   bench/bench_job.sh [BUILD_DIR]      (default: build; ROUNDS=N sets the turns, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$build/bin/ondrel-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/ours" "$work/plain" "$work/data"

for i in $(seq -w 1 40); do
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((200 + 10#$i * 10)):sample_rate=44100:duration=30" \
        -ac 2 -c:a flac "$work/src/track$i.flac"
done

# Same encoder settings on both sides: VBR quality 2 (the first-start Lame setting), no tags.
# The two sides take turns, ROUNDS times each (default 3), so that a slow spell of the machine
# falls on both; the best time of each side gives the ratio.
rounds=${ROUNDS:-3}
now() { date +%s.%N; }
ours_best=""
plain_best=""
for round in $(seq 1 "$rounds"); do
    rm -rf "$work/ours" "$work/plain" "$work/data"
    mkdir -p "$work/ours" "$work/plain" "$work/data"

    start=$(now)
    "$cli" convert --data-dir "$work/data" --codec lame --processes 2 --out "$work/ours" \
        --set Settings.Tags=0 --set Settings.folder=0 --set Settings.FolderSuf=0 \
        "$work/src" > "$work/ours.log" 2>&1 || { cat "$work/ours.log" >&2; exit 1; }
    ours=$(awk "BEGIN{print $(now) - $start}")

    start=$(now)
    ls "$work"/src/*.flac | xargs -P 2 -I{} sh -c \
        'ffmpeg -nostdin -v error -i "$1" -f wav - | lame --silent -V2 - "$2/$(basename "$1" .flac).mp3"' _ {} "$work/plain"
    plain=$(awk "BEGIN{print $(now) - $start}")

    ours_count=$(ls "$work/ours"/*.mp3 2>/dev/null | wc -l)
    plain_count=$(ls "$work/plain"/*.mp3 | wc -l)
    printf 'round %d: ondrel-cli convert %.2f s (%d outputs), plain pipeline %.2f s (%d outputs)\n' \
        "$round" "$ours" "$ours_count" "$plain" "$plain_count"
    [ "$ours_count" -eq 40 ] || { echo "ondrel-cli made $ours_count outputs, not 40" >&2; exit 1; }
    ours_best=$(awk "BEGIN{b=\"$ours_best\"; print (b == \"\" || $ours < b) ? $ours : b}")
    plain_best=$(awk "BEGIN{b=\"$plain_best\"; print (b == \"\" || $plain < b) ? $plain : b}")
done

printf 'ondrel-cli convert: %.2f s (best of %d)\n' "$ours_best" "$rounds"
printf 'plain pipeline:     %.2f s (best of %d)\n' "$plain_best" "$rounds"
printf "ratio:              %.3f\n" "$(awk "BEGIN{print $ours_best / $plain_best}")"
