#!/usr/bin/env bash
# Saves PNG screenshots of the main window: idle with a few generated files in its list, during a
# running job (MP3 with two processes) and after it, at 1280x800 and 1920x1080. It runs the window
# on a virtual X server (xvfb-run), so it works without a desktop.
#
#   bash scripts/screenshots.sh [FOLDER]      (default: screenshots/ in the work tree)
#
# The files are main-idle-WxH.png, main-running-WxH.png and main-after-WxH.png; at the first size
# also the pages of the settings windows, main-playing.png, trimmer.png (a file with a quiet start
# and end), update.png (against a small web server on 127.0.0.1 that offers a newer release), and
# after the first job tag-editor.png, custom-tags.png, merge-tags.png, info-*.png, logs-*.png,
# about.png and components.png. Screenshots are never committed (the folder is ignored by git).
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

# For the trimmer: silence, a tone that swells and fades, silence.
mkdir -p "$work/trim"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=220:duration=40:sample_rate=44100" \
    -af "tremolo=f=0.3:d=0.8,afade=t=in:d=6,afade=t=out:st=32:d=8,adelay=5000|5000,apad=pad_dur=6" \
    -ac 2 -metadata "title=Quiet Intro" "$work/trim/Quiet Intro.flac"

# A web server on 127.0.0.1 with the update files of a newer release.
mkdir -p "$work/site"
printf '2\n' > "$work/site/version.txt"
printf '%s\n' "Ondrel 0.2" "" "- Play list entries and trimmed pieces" "- Trim the start and end of an entry over its waveform" \
    "- Check for a newer release at start-up or from the Help menu" > "$work/site/whatsnew.txt"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT

cat > "$work/data/settings.ini" <<INI
[Settings]
OutDir=$work/out
Codec=6
AudioMethod=0
Process=1
Update=0
playwav=0
Temp=$work/tmp
updateurl=http://127.0.0.1:$port/
[seetings]
modesliderindex=1
INI

mkdir -p "$out"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    build/buildtools/ondrel-screenshots --out "$out" --data-dir "$work/data" \
    --size 1280x800 --size 1920x1080 --trim "$work/trim/Quiet Intro.flac" "$work"/media/*
echo "Screenshots in $out"
