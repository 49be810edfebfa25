#!/usr/bin/env bash
# Saves PNG screenshots of the main window: idle with a few generated files in its list, during a
# running job (MP3 with two processes) and after it, at 1280x800 and 1920x1080. It runs the window
# on a virtual X server (xvfb-run), so it works without a desktop.
#
#   bash scripts/screenshots.sh [FOLDER]      (default: screenshots/ in the work tree)
#
# The files are main-idle-WxH.png, main-running-WxH.png and main-after-WxH.png; at the first size
# also the pages of the settings windows, main-playing.png, trimmer.png (a file with a quiet start
# and end), update.png (against a small web server on 127.0.0.1 that offers a newer release),
# rip-page.png (a generated disc image, looked up on a CDDB server and a cover service that a
# second small server on 127.0.0.1 plays), and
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

# A disc image of four tracks, and a server that answers its CDDB lookup and cover request.
mkdir -p "$work/disc"
: > "$work/disc/disc.bin"
: > "$work/disc/disc.cue"
echo 'FILE "disc.bin" BINARY' >> "$work/disc/disc.cue"
start=0
n=0
for track in "2700 sine 440" "3600 sine 330" "2250 pinknoise" "4200 sine 523"; do
    set -- $track
    sectors=$1
    shift
    n=$((n + 1))
    sox -n -r 44100 -c 2 -b 16 -e signed -L -t raw "$work/disc/t.raw" synth "$(awk "BEGIN { printf \"%.6f\", $sectors / 75 }")" "$@" vol 0.3
    cat "$work/disc/t.raw" >> "$work/disc/disc.bin"
    printf '  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n' $n $((start / 4500)) $((start / 75 % 60)) $((start % 75)) >> "$work/disc/disc.cue"
    start=$((start + sectors))
done
rm -f "$work/disc/t.raw"
ffmpeg -nostdin -v error -y -f lavfi -i "gradients=s=400x400:c0=0x2b6cb0:c1=0xf2a541:seed=7" -frames:v 1 "$work/disc/cover.jpg"
printf '%s\r\n' "# xmcd" "DTITLE=The Test Tones / Screenshots" \
    "DYEAR=2024" "DGENRE=Electronic" "TTITLE0=Morning Sine" "TTITLE1=Low Hum" "TTITLE2=Pink Rain" \
    "TTITLE3=Bright Tone" "." > "$work/disc/record.txt"
cat > "$work/disc/server.py" <<'PY'
import http.server, sys, urllib.parse
port, folder = int(sys.argv[1]), sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        cmd = urllib.parse.parse_qs(url.query).get("cmd", [""])[0]
        words = cmd.split()
        if cmd.startswith("cddb query") and len(words) > 2:
            body = ("200 misc %s The Test Tones / Screenshots\r\n" % words[2]).encode()
        elif cmd.startswith("cddb read") and len(words) > 3:
            body = ("210 misc %s CD database entry follows\r\n" % words[3]).encode()
            body += open(folder + "/record.txt", "rb").read()
        elif url.path == "/2.0/":
            body = ('<lfm status="ok">\n<album>\n<image size="extralarge">http://127.0.0.1:%d/cover.jpg'
                    '</image>\n</album>\n</lfm>\n' % port).encode()
        elif url.path == "/cover.jpg":
            body = open(folder + "/cover.jpg", "rb").read()
        else:
            self.send_response(404)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()
PY
discport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$work/disc/server.py" "$discport" "$work/disc" >/dev/null 2>&1 &
discserver=$!
trap 'kill $server $discserver 2>/dev/null; rm -rf "$work"' EXIT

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
cdserver=http://127.0.0.1:$discport
cdemail=screenshots@example.org
cdcover=1
lastfmserver=http://127.0.0.1:$discport
lastfmkey=0123456789abcdef0123456789abcdef
[seetings]
modesliderindex=1
INI

mkdir -p "$out"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    build/buildtools/ondrel-screenshots --out "$out" --data-dir "$work/data" \
    --size 1280x800 --size 1920x1080 --trim "$work/trim/Quiet Intro.flac" \
    --disc "$work/disc/disc.cue" "$work"/media/*
echo "Screenshots in $out"
