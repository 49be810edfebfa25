#!/usr/bin/env bash
# Job benchmark: 40 generated 30-second stereo FLAC files to MP3 (lame -V2) with 2 processes through
# `ondrel-cli convert`, against the same files encoded by a plain shell pipeline run 2 at a time
# (ffmpeg decode piped into lame), in the same run. Prints both wall times and their ratio.
#
#   bench/bench_job.sh [BUILD_DIR]      (default: build)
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
start=$(date +%s.%N)
"$cli" convert --data-dir "$work/data" --codec lame --processes 2 --out "$work/ours" \
    --set Settings.Tags=0 --set Settings.folder=0 --set Settings.FolderSuf=0 \
    "$work/src" > "$work/ours.log" 2>&1 || { cat "$work/ours.log" >&2; exit 1; }
end=$(date +%s.%N)
ours=$(awk "BEGIN{print $end - $start}")

start=$(date +%s.%N)
ls "$work"/src/*.flac | xargs -P 2 -I{} sh -c \
    'ffmpeg -nostdin -v error -i "$1" -f wav - | lame --silent -V2 - "$2/$(basename "$1" .flac).mp3"' _ {} "$work/plain"
end=$(date +%s.%N)
plain=$(awk "BEGIN{print $end - $start}")

ours_count=$(ls "$work/ours"/*.mp3 2>/dev/null | wc -l)
plain_count=$(ls "$work/plain"/*.mp3 | wc -l)
printf 'ondrel-cli convert: %.2f s (%d outputs)\n' "$ours" "$ours_count"
printf 'plain pipeline:     %.2f s (%d outputs)\n' "$plain" "$plain_count"
printf "ratio:              %.3f\n" "$(awk "BEGIN{print $ours / $plain}")"
