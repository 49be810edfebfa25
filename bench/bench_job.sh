#!/usr/bin/env bash
# Job benchmark: ondrel-cli on its ordinary route and on its fast route against other ways of doing
# the same conversion, on three sets of generated files:
#   (a) 40 x 30 s tagged FLAC files with a cover       -> MP3, lame -V2
#   (b) 10 x 4 min FLAC files                           -> Opus, 128 kbit/s
#   (c) 200 x 5 s tagged MP3, FLAC and M4A files, mixed -> MP3, lame -V2 (the cost per file)
# The sides, N processes each (PROCS, default 2), take turns (ROUNDS, default 1; the best turn counts):
#   ondrel            ondrel-cli convert
#   ondrel --fast     ondrel-cli convert --fast
#   fast, ffmpeg      the same with ONDREL_NO_INPROCESS_DECODE=1: an ffmpeg process decodes what the
#                     fast route otherwise decodes in process (only when SIDES names "fastpipe")
#   soundconverter    soundconverter -b -j N (left out when it is not installed; it is not part
#                     of the build's dependencies: apt-get install soundconverter)
#   ffmpeg|enc        xargs -P N over ffmpeg decoding into the encoder's standard input
#   flac -d|enc       xargs -P N over flac -d into the encoder (FLAC sets only)
#   floor             xargs -P N over the encoder alone, on WAV files decoded beforehand
# Each side's wall time and processor time (user + system of every process it started; also per
# file) are printed with its ratios to soundconverter and to the floor, and its share of the cores it could use.
# Every output is checked: its duration against its source, its title, artist and album, and its
# cover where the source has one; a side that drops something is marked in the last column.
#
#   bench/bench_job.sh [BUILD_DIR]      (default: build)
#   SETS="a b c" selects the sets; SIDES="ondrel fast fastpipe ..." the sides (default: all but
#   fastpipe); QUICK=1 makes each set a few short files (a trial of the script).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$(pwd)/$build/bin/ondrel-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
procs=${PROCS:-2}
rounds=${ROUNDS:-1}
sets=${SETS:-"a b c"}
have_sc=0
command -v soundconverter > /dev/null && have_sc=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ff() { ffmpeg -nostdin -v error "$@"; }

cover="$work/cover.jpg"
ff -f lavfi -i "testsrc=size=500x500:rate=1" -frames:v 1 "$cover"

# tagged SOURCE_NOEXT EXT SECONDS FREQ N [cover]: one generated file with title, artist and album.
tagged() {
    local out=$1 ext=$2 secs=$3 freq=$4 n=$5 withCover=${6:-}
    local tags=(-metadata "title=Title $n" -metadata "artist=Artist $((n % 7))" -metadata "album=Album $((n % 3))"
        -metadata "track=$n")
    case $ext in
    flac)
        ff -f lavfi -i "sine=frequency=$freq:sample_rate=44100:duration=$secs" -ac 2 -c:a flac "${tags[@]}" \
            "$out.flac"
        if [ -n "$withCover" ]; then metaflac --import-picture-from="$cover" "$out.flac"; fi ;;
    mp3) ff -f lavfi -i "sine=frequency=$freq:sample_rate=44100:duration=$secs" -ac 2 -c:a libmp3lame -q:a 4 \
            "${tags[@]}" -id3v2_version 3 "$out.mp3" ;;
    m4a) ff -f lavfi -i "sine=frequency=$freq:sample_rate=44100:duration=$secs" -ac 2 -c:a aac -b:a 128k \
            "${tags[@]}" "$out.m4a" ;;
    esac
}

na=40 sa=30 nb=10 sb=240 nc=200 sc=5
[ "${QUICK:-0}" = 1 ] && { na=4; sa=5; nb=2; sb=20; nc=6; sc=3; }
echo "Making the files..."
mkdir -p "$work/a" "$work/b" "$work/c"
for i in $(seq 1 $na); do tagged "$work/a/a$(printf %03d "$i")" flac $sa $((200 + i * 10)) "$i" cover; done
for i in $(seq 1 $nb); do tagged "$work/b/b$(printf %03d "$i")" flac $sb $((300 + i * 10)) "$i"; done
exts=(mp3 flac m4a)
for i in $(seq 1 $nc); do tagged "$work/c/c$(printf %03d "$i")" "${exts[$((i % 3))]}" $((sc + i % 2)) $((200 + i)) "$i"; done

# The encoder of a set, reading a WAV on standard input ("-"): $1 input, $2 output.
enc_cmd() {
    case $1 in
    opus) echo 'opusenc --quiet --bitrate 128 "$1" "$2"' ;;
    *) echo 'lame --silent -V2 "$1" "$2"' ;;
    esac
}

# probe FILE: "seconds|title|artist|album|pictures"
probe() {
    ffprobe -v error -show_entries format=duration:format_tags=title,artist,album:stream=codec_type:stream_tags=title,artist,album:stream_disposition=attached_pic \
        -of json "$1" 2> /dev/null | python3 -c '
import json, sys
d = json.load(sys.stdin)
f = d.get("format", {})
t = {k.lower(): v for k, v in f.get("tags", {}).items()}
for s in d.get("streams", []):
    for k, v in s.get("tags", {}).items():
        t.setdefault(k.lower(), v)
pics = sum(1 for s in d.get("streams", []) if s.get("codec_type") == "video")
print("%s|%s|%s|%s|%d" % (f.get("duration", "0"), t.get("title", ""), t.get("artist", ""), t.get("album", ""), pics))'
}

# check SET OUTDIR EXT: what the outputs drop, as one short text ("ok" when nothing).
check() {
    local set=$1 dir=$2 ext=$3 missing=0 short=0 notags=0 nocover=0 src base out s o
    for src in "$work/$set"/*; do
        base=$(basename "${src%.*}")
        out=$(find "$dir" -name "$base.$ext" | head -n 1)
        if [ -z "$out" ]; then missing=$((missing + 1)); continue; fi
        IFS='|' read -r sd st sa sl sp <<< "$(probe "$src")"
        IFS='|' read -r od ot oa ol op <<< "$(probe "$out")"
        if awk "BEGIN{exit !($od + 0.2 < $sd || $od > $sd + 0.2)}"; then short=$((short + 1)); fi
        if [ "$st|$sa|$sl" != "$ot|$oa|$ol" ]; then notags=$((notags + 1)); fi
        if [ "$sp" -gt 0 ] && [ "$op" -eq 0 ]; then nocover=$((nocover + 1)); fi
    done
    local r=""
    [ $missing -gt 0 ] && r+="$missing missing "
    [ $short -gt 0 ] && r+="$short wrong length "
    [ $notags -gt 0 ] && r+="$notags lost tags "
    [ $nocover -gt 0 ] && r+="$nocover lost cover "
    echo "${r:-ok}"
}

# timed FILE COMMAND...: runs the command, appends "wall user+sys" to FILE.
timed() {
    local file=$1
    shift
    local TIMEFORMAT='%R %U %S'
    { time "$@" > "$work/side.log" 2>&1; } 2> "$work/time.txt" || { tail -n 20 "$work/side.log" >&2; return 1; }
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.txt" >> "$file"
}

run_side() {
    local side=$1 set=$2 codec=$3 out=$4
    local ext=mp3 enc
    [ "$codec" = opus ] && ext=opus
    enc=$(enc_cmd "$codec")
    rm -rf "$out" "$work/data"
    mkdir -p "$out" "$work/data"
    local ondrel_opts=(convert --data-dir "$work/data" --codec "$codec" --processes "$procs" --out "$out"
        --set Settings.folder=0 --set Settings.FolderSuf=0 --set Settings.LAmeEncode=2 --set Settings.LameQ=2
        --set Settings.OpusBitrate=128 --set Settings.artwork=1 --set Settings.artworklist=1)
    case $side in
    ondrel) timed "$work/t.$side.$set" "$cli" "${ondrel_opts[@]}" "$work/$set" ;;
    fast) timed "$work/t.$side.$set" "$cli" "${ondrel_opts[@]}" --fast "$work/$set" ;;
    fastpipe)
        timed "$work/t.$side.$set" env ONDREL_NO_INPROCESS_DECODE=1 "$cli" "${ondrel_opts[@]}" --fast "$work/$set" ;;
    soundconverter)
        local q=2 f=mp3
        [ "$codec" = opus ] && { q=128; f=opus; }
        timed "$work/t.$side.$set" soundconverter -b "$work/$set" -r -f "$f" -m vbr -q "$q" -j "$procs" -o "$out" \
            -e overwrite ;;
    ffmpeg)
        timed "$work/t.$side.$set" sh -c 'ls "$1"/* | xargs -P "$2" -I{} sh -c '"'"'o="$1/$(basename "${2%.*}").$3"; ffmpeg -nostdin -v error -i "$2" -f wav - | sh -c "$4" _ - "$o"'"'"' _ "$3" {} "$4" "$5"' \
            _ "$work/$set" "$procs" "$out" "$ext" "$enc" ;;
    flacd)
        timed "$work/t.$side.$set" sh -c 'ls "$1"/*.flac | xargs -P "$2" -I{} sh -c '"'"'o="$1/$(basename "${2%.*}").$3"; flac -d -c -s "$2" | sh -c "$4" _ - "$o"'"'"' _ "$3" {} "$4" "$5"' \
            _ "$work/$set" "$procs" "$out" "$ext" "$enc" ;;
    floor)
        rm -rf "$work/wav.$set"
        mkdir -p "$work/wav.$set"
        for s in "$work/$set"/*; do ff -i "$s" -f wav "$work/wav.$set/$(basename "${s%.*}").wav"; done
        timed "$work/t.$side.$set" sh -c 'ls "$1"/*.wav | xargs -P "$2" -I{} sh -c '"'"'o="$1/$(basename "${2%.*}").$3"; sh -c "$4" _ "$2" "$o"'"'"' _ "$3" {} "$4" "$5"' \
            _ "$work/wav.$set" "$procs" "$out" "$ext" "$enc" ;;
    esac
    check "$set" "$out" "$ext" > "$work/c.$side.$set"
}

sides="ondrel fast"
[ $have_sc -eq 1 ] && sides+=" soundconverter"
sides+=" ffmpeg flacd floor"
sides=${SIDES:-$sides}

declare -A label=([ondrel]="ondrel" [fast]="ondrel --fast" [fastpipe]="--fast, ffmpeg" [soundconverter]="soundconverter -b"
    [ffmpeg]="ffmpeg | enc" [flacd]="flac -d | enc" [floor]="enc over WAV (floor)")
declare -A codec=([a]=lame [b]=opus [c]=lame)
declare -A nfiles=([a]=$na [b]=$nb [c]=$nc)
declare -A title=([a]="(a) 40 x 30 s tagged FLAC with covers -> MP3 V2"
    [b]="(b) 10 x 4 min FLAC -> Opus 128 kbit/s" [c]="(c) 200 x 5 s MP3/FLAC/M4A -> MP3 V2")

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg), $procs processes, $(nproc) cores"
for set in $sets; do
    for round in $(seq 1 "$rounds"); do
        for side in $sides; do
            [ "$side" = flacd ] && [ "$set" = c ] && continue
            run_side "$side" "$set" "${codec[$set]}" "$work/out.$side.$set"
        done
    done
done

best() { sort -n "$1" | head -n 1; }
cores=$((procs < $(nproc) ? procs : $(nproc)))
for set in $sets; do
    echo
    echo "${title[$set]}"
    printf '%-22s %8s %8s %9s %7s %8s %9s  %s\n' side "wall s" "cpu s" "cpu/file" "busy" "/ sc" "/ floor" outputs
    sc=""
    [ -f "$work/t.soundconverter.$set" ] && sc=$(best "$work/t.soundconverter.$set" | cut -d' ' -f1)
    floor=""
    [ -f "$work/t.floor.$set" ] && floor=$(best "$work/t.floor.$set" | cut -d' ' -f1)
    for side in $sides; do
        [ -f "$work/t.$side.$set" ] || continue
        read -r wall cpu <<< "$(best "$work/t.$side.$set")"
        busy=$(awk "BEGIN{printf \"%.0f%%\", 100 * $cpu / ($wall * $cores)}")
        perfile=$(awk "BEGIN{printf \"%.0f ms\", 1000 * $cpu / ${nfiles[$set]}}")
        rsc="-"
        [ -n "$sc" ] && rsc=$(awk "BEGIN{printf \"%.2f\", $wall / $sc}")
        rfl="-"
        [ -n "$floor" ] && rfl=$(awk "BEGIN{printf \"%.2f\", $wall / $floor}")
        printf '%-22s %8.2f %8.2f %9s %7s %8s %9s  %s\n' "${label[$side]}" "$wall" "$cpu" "$perfile" "$busy" "$rsc" "$rfl" \
            "$(cat "$work/c.$side.$set")"
    done
done
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
[ $have_sc -eq 1 ] || echo "soundconverter is not installed: its column is empty."
