#!/usr/bin/env bash
# Intake memory: a library of COUNT (default 27000) tiny tagged files, half FLAC and half MP3, in
# artist/album folders of 12 tracks, every album's first track with a 17 KB cover, all tags
# different (titles, track numbers) and the album, artist, genre and date texts shared by the
# tracks of an album as in a real library. `ondrel-cli probe` adds the whole tree; the script
# prints its peak resident memory and its time, and the size of its JSON output.
#
#   bench/bench_intake_memory.sh [BUILD_DIR]      (default: build)
#   COUNT=3000 ...        another library size
#   LIBRARY=DIR ...       keep the generated library in DIR and reuse it on the next run
#   JOBS=N ...            files examined at the same time (probe --jobs; default: the program's)
#
# A sanitizer build's memory is inflated several times; measure a release build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$build/bin/ondrel-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
count=${COUNT:-27000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
library=${LIBRARY:-$work/library}

if [ ! -f "$library/.complete-$count" ]; then
    rm -rf "$library"
    mkdir -p "$library"
    # One tiny FLAC, one tiny MP3 and a cover; every file of the library is one of the two with
    # its own tag block written in front of (MP3) or among the metadata blocks of (FLAC) the audio.
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=d=0.1" -ac 1 -ar 8000 -c:a flac "$work/t.flac"
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=d=0.1" -ac 1 -ar 8000 -c:a libmp3lame -b:a 32k \
        -write_xing 0 -id3v2_version 0 "$work/t.mp3"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=s=300x300:d=1" -frames:v 1 "$work/cover.jpg"
    python3 - "$work" "$library" "$count" <<'EOF'
import os, struct, sys
work, library, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
flac = open(os.path.join(work, "t.flac"), "rb").read()
mp3 = open(os.path.join(work, "t.mp3"), "rb").read()
cover = open(os.path.join(work, "cover.jpg"), "rb").read()

# FLAC: keep STREAMINFO, drop the other blocks, keep the frames.
pos, streaminfo = 4, None
while True:
    head = flac[pos]
    size = int.from_bytes(flac[pos + 1:pos + 4], "big")
    if head & 0x7F == 0:
        streaminfo = flac[pos + 4:pos + 4 + size]
    pos += 4 + size
    if head & 0x80:
        break
frames = flac[pos:]
if mp3.startswith(b"ID3"):
    mp3 = mp3[10 + sum((mp3[6 + k] & 0x7F) << (7 * (3 - k)) for k in range(4)):]

def block(kind, data, last):
    return bytes([kind | (0x80 if last else 0)]) + len(data).to_bytes(3, "big") + data

def flac_file(tags, with_cover):
    comments = [f"{k}={v}".encode() for k, v in tags]
    vc = struct.pack("<I", 6) + b"ondrel" + struct.pack("<I", len(comments))
    vc += b"".join(struct.pack("<I", len(c)) + c for c in comments)
    blocks = [(0, streaminfo), (4, vc)]
    if with_cover:
        pic = struct.pack(">II", 3, 10) + b"image/jpeg" + struct.pack(">I", 0)
        pic += struct.pack(">IIIII", 300, 300, 24, 0, len(cover)) + cover
        blocks.append((6, pic))
    out = b"fLaC"
    for i, (kind, data) in enumerate(blocks):
        out += block(kind, data, i == len(blocks) - 1)
    return out + frames

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

ID3 = {"TITLE": "TIT2", "ARTIST": "TPE1", "ALBUM": "TALB", "ALBUMARTIST": "TPE2", "GENRE": "TCON",
       "DATE": "TDRC", "TRACKNUMBER": "TRCK", "DISCNUMBER": "TPOS", "COMPOSER": "TCOM"}

def mp3_file(tags, with_cover):
    frames_ = b""
    values = dict(tags)
    values["TRACKNUMBER"] = values["TRACKNUMBER"] + "/" + values.pop("TRACKTOTAL")
    for k, v in values.items():
        if k in ID3:
            data = b"\x03" + v.encode()
            frames_ += ID3[k].encode() + syncsafe(len(data)) + b"\x00\x00" + data
        elif k == "COMMENT":
            data = b"\x03eng\x00" + v.encode()
            frames_ += b"COMM" + syncsafe(len(data)) + b"\x00\x00" + data
    if with_cover:
        data = b"\x00image/jpeg\x00\x03\x00" + cover
        frames_ += b"APIC" + syncsafe(len(data)) + b"\x00\x00" + data
    return b"ID3\x04\x00\x00" + syncsafe(len(frames_)) + frames_ + mp3

genres = ["Rock", "Jazz", "Classical", "Pop", "Folk", "Electronic", "Blues", "Soundtrack",
          "Hip-Hop", "Country", "Ambient", "Metal"]
per_album = 12
for n in range(count):
    album_no, track = divmod(n, per_album)
    artist_no = album_no // 8
    artist = f"Artist {artist_no:04d} and the Long Band Name"
    album = f"Album {album_no:05d}: A Title of Typical Length"
    tags = [("TITLE", f"Track {track + 1:02d} of album {album_no:05d}, some words"),
            ("ARTIST", artist), ("ALBUMARTIST", artist), ("ALBUM", album),
            ("GENRE", genres[album_no % len(genres)]), ("DATE", str(1960 + album_no % 60)),
            ("TRACKNUMBER", str(track + 1)), ("TRACKTOTAL", str(per_album)), ("DISCNUMBER", "1"),
            ("COMPOSER", f"Composer {artist_no % 97:02d}")]
    if n % 5 == 0:
        tags.append(("COMMENT", f"Ripped from disc {album_no}"))
    folder = os.path.join(library, f"artist{artist_no:04d}", f"album{album_no:05d}")
    os.makedirs(folder, exist_ok=True)
    with_cover = track == 0
    if album_no % 2 == 0:
        data, ext = flac_file(tags, with_cover), "flac"
    else:
        data, ext = mp3_file(tags, with_cover), "mp3"
    with open(os.path.join(folder, f"{track + 1:02d} track.{ext}"), "wb") as f:
        f.write(data)
EOF
    touch "$library/.complete-$count"
fi

mkdir -p "$work/data"
set +e
nice -n 19 /usr/bin/time -v -o "$work/time.txt" "$cli" probe --data-dir "$work/data" ${JOBS:+--jobs "$JOBS"} \
    "$library" > "$work/probe.json" 2> "$work/probe.err"
rc=$?
set -e
if [ $rc -ne 0 ]; then
    echo "probe exited $rc:" >&2
    head -20 "$work/probe.err" >&2
fi
entries=$(grep -c '"SourcePath"' "$work/probe.json" || true)
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
user=$(awk -F': ' '/User time/ {print $2}' "$work/time.txt")
sys=$(awk -F': ' '/System time/ {print $2}' "$work/time.txt")
echo "files: $count, entries printed: $entries, JSON: $(du -k "$work/probe.json" | cut -f1) KB"
echo "peak memory: $((rss / 1024)) MB ($rss kB), $((rss * 1024 / (count > 0 ? count : 1))) bytes per file"
echo "time: $wall wall, ${user} s user, ${sys} s system; load: $(cut -d' ' -f1-3 /proc/loadavg)"
