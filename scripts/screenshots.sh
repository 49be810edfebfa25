#!/usr/bin/env bash
# Saves PNG screenshots of the main window: idle with a few generated files in its list, during a
# running job (MP3 with two processes) and after it, at 1280x800 and 1920x1080. It runs the window
# on a virtual X server (xvfb-run), so it works without a desktop.
#
#   bash scripts/screenshots.sh [FOLDER]      (default: screenshots/ in the work tree)
#
# The files are main-idle-WxH.png, main-running-WxH.png and main-after-WxH.png. Screenshots are
# never committed (the folder is ignored by git).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-screenshots}")
bash scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target ondrel ondrel-screenshots ondrel-cli tagger corvid quillon

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/media" "$work/data" "$work/out"

# A small album: long enough that the job runs for a few seconds.
tone() { # name seconds frequency title codec-args...
    local name=$1 seconds=$2 freq=$3 title=$4
    shift 4
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=$freq:duration=$seconds:sample_rate=44100" \
        -ac 2 -metadata "title=$title" -metadata "artist=The Test Tones" -metadata "album=Screenshots" \
        -metadata "genre=Electronic" "$@" "$work/media/$name"
}
tone "01 - Morning Sine.flac" 240 440 "Morning Sine" -c:a flac
tone "02 - Low Hum.flac" 200 110 "Low Hum" -c:a flac
tone "03 - Bright Tone.wav" 150 880 "Bright Tone"
tone "04 - Interval.mp3" 180 660 "Interval" -c:a libmp3lame -b:a 192k
tone "05 - Long Fade.flac" 260 330 "Long Fade" -c:a flac
tone "06 - Short Beep.ogg" 60 990 "Short Beep" -c:a libvorbis

cat > "$work/data/settings.ini" <<INI
[Settings]
OutDir=$work/out
Codec=6
AudioMethod=0
Process=1
Update=0
playwav=0
Temp=$work/tmp
[seetings]
modesliderindex=1
INI

mkdir -p "$out"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    build/buildtools/ondrel-screenshots --out "$out" --data-dir "$work/data" \
    --size 1280x800 --size 1920x1080 "$work"/media/*
echo "Screenshots in $out"
