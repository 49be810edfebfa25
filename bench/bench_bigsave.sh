#!/usr/bin/env bash
# Times tagger's save of a 500 MB file: an APEv2 tag that grows on a WavPack file and a cover
# replaced in an M4A (ALAC). Every save leaves the old file or the new one, so a tag that does not
# fit goes through a scratch file; the unchanged audio is copied by the kernel (copy_file_range,
# which shares the blocks where the file system can), so the time is that of the disk, not ours.
#
#   bench/bench_bigsave.sh [BUILD_DIR]        TAGGER=/other/tagger to time another build
#   BIGSAVE_DIR=/folder  where the files are made (default: a new folder in /tmp; 1.1 GB free)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
tagger=${TAGGER:-$PWD/$build/bin/tagger}
[ -x "$tagger" ] || { echo "no $tagger"; exit 1; }
work=$(mktemp -d "${BIGSAVE_DIR:-/tmp}/bigsave-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mb=500

ffmpeg -v error -f lavfi -i "nullsrc=s=600x600,geq=random(1)*255:128:128" -frames:v 1 -q:v 2 cover.jpg
ffmpeg -v error -f lavfi -i "nullsrc=s=600x600,geq=random(2)*255:90:160" -frames:v 1 -q:v 2 cover2.jpg
printf '[taginfo]\ntype=apev2\n[tag]\nTitle=A title\nCover=%s\n' "$work/cover.jpg" >ape.txt
printf '[taginfo]\ntype=mp4\n[tag]\nTitle=A title\nCover=%s\n' "$work/cover.jpg" >mp4a.txt
printf '[taginfo]\ntype=mp4\n[tag]\nTitle=Another title\nCover=%s\n' "$work/cover2.jpg" >mp4b.txt

# WavPack: blocks of noise repeated to 500 MB (each block stands alone, so the file stays valid).
ffmpeg -v error -f lavfi -i "anoisesrc=d=60:r=48000" -ac 2 -c:a wavpack piece.wv
: >big.wv
while [ "$(stat -c %s big.wv)" -lt $((mb * 1000 * 1000)) ]; do cat piece.wv >>big.wv; done
# M4A: ALAC of noise, about the same size.
ffmpeg -v error -f lavfi -i "anoisesrc=d=1800:r=48000" -ac 2 -sample_fmt s32p -c:a alac big.m4a

timed() { # LABEL COMMAND...
    sync
    local start end
    start=$(date +%s%N)
    "${@:2}" >/dev/null
    sync
    end=$(date +%s%N)
    printf '%-44s %6d ms\n' "$1" $(((end - start) / 1000000))
}
echo "tagger: $tagger"
echo "file system: $(stat -f -c %T "$work")"
printf 'WavPack %s MB, M4A %s MB\n' "$(($(stat -c %s big.wv) / 1000000))" "$(($(stat -c %s big.m4a) / 1000000))"
timed "APEv2 tag appended to the WavPack file" "$tagger" ape.txt big.wv
timed "APEv2 tag replaced (same size)" "$tagger" ape.txt big.wv
timed "M4A: first tag and cover" "$tagger" mp4a.txt big.m4a
timed "M4A: cover replaced" "$tagger" mp4b.txt big.m4a
