#!/usr/bin/env bash
# Kills tagger at random moments of its saves and counts what is left: every file must be the old
# one or the new one, byte for byte. Run by hand (it takes minutes), never in CI:
#
#   nice -n 19 bench/killtest_saves.sh [BUILD_DIR] [KILLS_PER_KIND]
#
# Two kinds of save: an APEv2 tag with a larger cover on a WavPack file (the tag grows at the end
# of the file) and a new cover of nearly the same size in an M4A whose moov is large (the moov is
# rewritten in its own space when it fits). For each kill the old file is copied afresh, tagger is
# started and killed with SIGKILL after a random delay within its usual run time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
kills=${2:-150}
tagger=${TAGGER:-$PWD/$build/bin/tagger}
[ -x "$tagger" ] || { echo "no $tagger (build the tagger target)"; exit 1; }
work=$(mktemp -d /tmp/killtest-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Covers: noise, so that JPEG cannot make them small (about 1 and 3 MB).
ffmpeg -v error -f lavfi -i "nullsrc=s=900x900,geq=random(1)*255:128:128" -frames:v 1 -q:v 2 small.jpg
ffmpeg -v error -f lavfi -i "nullsrc=s=1600x1600,geq=random(1)*255:128:128" -frames:v 1 -q:v 2 big.jpg
ffmpeg -v error -f lavfi -i "nullsrc=s=1600x1600,geq=random(2)*255:100:150" -frames:v 1 -q:v 2 big2.jpg

taginfo() { # NAME TYPE TITLE COVER
    printf '[taginfo]\ntype=%s\n[tag]\nTitle=%s\nArtist=Kill test\nCover=%s\n' "$2" "$3" "$4" >"$1"
}

ffmpeg -v error -f lavfi -i "anoisesrc=d=60:c=pink:r=44100" -ac 2 -c:a wavpack old.wv
taginfo wv-old.txt apev2 "old title" "$work/small.jpg"
taginfo wv-new.txt apev2 "new title, longer than the old one" "$work/big.jpg"
"$tagger" wv-old.txt old.wv >/dev/null

ffmpeg -v error -f lavfi -i "anoisesrc=d=60:c=pink:r=44100" -ac 2 -c:a aac -b:a 192k old.m4a
taginfo m4a-old.txt mp4 "old title" "$work/big.jpg"
taginfo m4a-new.txt mp4 "new title" "$work/big2.jpg"
"$tagger" m4a-old.txt old.m4a >/dev/null

total_kills=0 total_old=0 total_new=0 total_damaged=0 total_scratch=0
for kind in wv m4a; do
    # The new file, from a save that was not interrupted; and how long a save takes.
    cp "old.$kind" "new.$kind"
    start=$(date +%s%N)
    "$tagger" "$kind-new.txt" "new.$kind" >/dev/null
    ms=$((($(date +%s%N) - start) / 1000000 + 1))
    old_sum=$(md5sum <"old.$kind")
    new_sum=$(md5sum <"new.$kind")
    [ "$old_sum" != "$new_sum" ] || { echo "the $kind save changes nothing"; exit 1; }
    n_old=0 n_new=0 n_damaged=0 n_scratch=0
    mkdir -p "run-$kind"
    for ((i = 0; i < kills; i++)); do
        f="run-$kind/song.$kind"
        rm -f "run-$kind"/*
        cp "old.$kind" "$f"
        "$tagger" "$kind-new.txt" "$f" >/dev/null 2>&1 &
        pid=$!
        delay=$((RANDOM % (ms + ms / 5 + 1)))
        sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        sum=$(md5sum <"$f")
        if [ "$sum" = "$old_sum" ]; then
            n_old=$((n_old + 1))
        elif [ "$sum" = "$new_sum" ]; then
            n_new=$((n_new + 1))
        else
            n_damaged=$((n_damaged + 1))
            cp "$f" "/tmp/killtest-damaged-$kind-$i" && echo "damaged: /tmp/killtest-damaged-$kind-$i"
        fi
        n_scratch=$((n_scratch + $(find "run-$kind" -name '*.ondrel-tmp' | wc -l)))
    done
    echo "$kind: save ${ms} ms; kills $kills: old $n_old, new $n_new, damaged $n_damaged;" \
        "scratch files left by killed saves: $n_scratch"
    total_kills=$((total_kills + kills))
    total_old=$((total_old + n_old))
    total_new=$((total_new + n_new))
    total_damaged=$((total_damaged + n_damaged))
    total_scratch=$((total_scratch + n_scratch))
done
echo "total: kills $total_kills, old $total_old, new $total_new, damaged $total_damaged," \
    "scratch files left $total_scratch"

# A scratch file left by a killed save is removed by the next save of the same file.
cp old.wv run-wv/song.wv
printf 'x' >"run-wv/song.wv.0badf00d.ondrel-tmp"
"$tagger" wv-new.txt run-wv/song.wv >/dev/null
left=$(find run-wv -name '*.ondrel-tmp' | wc -l)
echo "scratch files after the next save: $left"
[ "$total_damaged" -eq 0 ] && [ "$left" -eq 0 ]
