#!/usr/bin/env bash
# A long job: COUNT (default 2000) tiny tagged FLAC files converted by one `ondrel-cli convert`
# run (FLAC to FLAC, a fast codec, so the program's own cost per file shows). Every finished file's
# line on stderr is stamped as it arrives; the script prints the time the first and the last 200
# files took (they should be the same: the cost per file must not grow with the list), the time
# until the first file was done (planning the whole list), the total, and the peak memory.
#
#   bench/bench_job_scale.sh [BUILD_DIR]      (default: build)
#   COUNT=N ...        another number of files
#   FAST=1 ...         the fast route (--fast)
#   PROCESSES=N ...    files converted at the same time (default 2)
#   VERIFY=1 ...       run the output check after the job too (it comes after the last file and
#                      does not change the blocks' times; off by default to keep the run short)
#
# A sanitizer build's memory and time are inflated; measure a release build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$build/bin/ondrel-cli"
for program in ondrel-cli tagger quillon; do
    [ -x "$build/bin/$program" ] || { echo "build first: $build/bin/$program is missing" >&2; exit 1; }
done
command -v flac > /dev/null || { echo "flac is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
count=${COUNT:-2000}
block=200
[ "$count" -ge $((2 * block)) ] || { echo "COUNT must be at least $((2 * block))" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/out" "$work/data"
# One short tone, copied with its own tags (metaflac rewrites the copy's comment block).
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=0.5" -ac 2 -c:a flac \
    "$work/tone.flac"
for i in $(seq -w 1 "$count"); do
    cp "$work/tone.flac" "$work/src/track$i.flac"
done
python3 - "$work/src" <<'EOF'
import os, struct, sys
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    data = open(path, "rb").read()
    pos, blocks = 4, []
    while True:
        head = data[pos]
        size = int.from_bytes(data[pos + 1:pos + 4], "big")
        if head & 0x7F == 0:
            blocks.append((0, data[pos + 4:pos + 4 + size]))
        pos += 4 + size
        if head & 0x80:
            break
    n = int(name[5:-5])
    comments = [f"TITLE=Track {n}", f"ARTIST=Artist {n // 100}", f"ALBUM=Album {n // 10}",
                f"TRACKNUMBER={n % 10 + 1}", "GENRE=Test"]
    vc = struct.pack("<I", 6) + b"ondrel" + struct.pack("<I", len(comments))
    vc += b"".join(struct.pack("<I", len(c)) + c.encode() for c in comments)
    blocks.append((4, vc))
    out = b"fLaC"
    for i, (kind, body) in enumerate(blocks):
        out += bytes([kind | (0x80 if i == len(blocks) - 1 else 0)]) + len(body).to_bytes(3, "big") + body
    open(path, "wb").write(out + data[pos:])
EOF

stamp() { # each line of stdin with the seconds since the start in front
    python3 -u -c '
import sys, time
start = float(sys.argv[1])
for line in iter(sys.stdin.readline, ""):
    print(f"{time.time() - start:.3f} {line}", end="")' "$1"
}
start=$(date +%s.%N)
mkfifo "$work/progress"
stamp "$start" < "$work/progress" > "$work/lines.txt" &
stamper=$!
nice -n 19 /usr/bin/time -v -o "$work/time.txt" "$cli" convert --data-dir "$work/data" --codec flac \
    --processes "${PROCESSES:-2}" --out "$work/out" ${FAST:+--fast} \
    $([ -n "${VERIFY:-}" ] || echo --no-verify) "$work/src" > /dev/null 2> "$work/progress" &
timer=$!
# The program's own processor time, sampled with the number of files done: on a loaded machine
# the wall times of the blocks follow the load, its processor time per file does not.
ticks=$(getconf CLK_TCK)
program=""
for _ in $(seq 1 100); do
    program=$(pgrep -P "$timer" | head -1 || true)
    [ -n "$program" ] && break
    sleep 0.1
done
while [ -n "$program" ] && [ -r "/proc/$program/stat" ]; do
    own=$(awk '{print $14 + $15}' "/proc/$program/stat" 2>/dev/null || true)
    [ -n "$own" ] && echo "$(grep -c '\] ' "$work/lines.txt" || true) $own"
    sleep 1
done > "$work/samples.txt"
set +e
wait "$timer"
rc=$?
wait "$stamper"
set -e
# Lines "[k/N] name" of finished files, in the order they finished.
grep -E '^[0-9.]+ \[[0-9]+/[0-9]+\] ' "$work/lines.txt" | awk '{print $1}' > "$work/done.txt"
done_count=$(wc -l < "$work/done.txt")
at() { sed -n "${1}p" "$work/done.txt"; }
outputs=$(find "$work/out" -name '*.flac' | wc -l)
first_done=$(at 1)
first_block=$(awk -v a="$(at 1)" -v b="$(at $((block + 1)))" 'BEGIN{printf "%.2f", b - a}')
last_block=$(awk -v a="$(at $((count - block)))" -v b="$(at "$count")" 'BEGIN{printf "%.2f", b - a}')
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
echo "files: $count, finished lines: $done_count, outputs: $outputs${FAST:+ (fast route)}"
echo "first file done after ${first_done} s (planning the list)"
echo "files 2-$((block + 1)): ${first_block} s; files $((count - block + 1))-$count: ${last_block} s;" \
    "ratio last/first $(awk -v a="$first_block" -v b="$last_block" 'BEGIN{printf "%.2f", (a > 0 ? b / a : 0)}')"
# The program's own processor time per file between the first sample with at least k1 files done
# and the last sample with at most k2 (the program may end within a second of its last file, so no
# sample need show all files done).
cpu_per_file() {
    awk -v k1="$1" -v k2="$2" -v t="$ticks" '
        $1 >= k1 && c1 == "" { c1 = $1; s1 = $2 }
        $1 <= k2 { c2 = $1; s2 = $2 }
        END { if (c1 != "" && c2 > c1) printf "%.1f ms", 1000 * (s2 - s1) / t / (c2 - c1); else printf "-" }' \
        "$work/samples.txt"
}
echo "the program's own processor time per file: files 1-$((block + 1)): $(cpu_per_file 1 $((block + 1)));" \
    "files $((count - block))-$count: $(cpu_per_file $((count - block)) "$count") (sampled every second)"
echo "total: $wall wall; peak memory: $((rss / 1024)) MB (the program or its largest child)"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
