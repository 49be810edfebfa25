#!/usr/bin/env bash
# Loudness scanner benchmark: the two ways the built-in ReplayGain scanner could measure a file,
# on a 5-minute stereo file at 44.1 kHz as FLAC and as MP3 (tone plus pink noise):
#   ffmpeg    ffmpeg's own ebur128 filter with true peak (what the scanner runs), and
#   libebur128  ffmpeg decoding to float PCM on a pipe into libebur128 (integrated loudness and
#             true peak), the in-process alternative;
# plus ffmpeg's decode alone as the floor that both share. ROUNDS runs each (default 3); prints
# the best CPU time (user + system, children included) and the best wall time of each side, and
# the two loudness values so that they can be compared.
#
#   bench/bench_gainscan.sh     (needs ffmpeg; libebur128's side needs libebur128-dev and cc)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rounds=${ROUNDS:-3}

ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=300" \
    -f lavfi -i "anoisesrc=d=300:c=pink:a=0.1" \
    -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" -c:a flac "$work/big.flac"
ffmpeg -nostdin -v error -i "$work/big.flac" -c:a libmp3lame -q:a 2 "$work/big.mp3"

have_ebur128=0
if pkg-config --exists libebur128 && command -v cc >/dev/null; then
    cat > "$work/eb.c" <<'C'
#include <ebur128.h>
#include <stdio.h>
#include <stdlib.h>
int main(void)
{
    const unsigned ch = 2, rate = 44100;
    ebur128_state* st = ebur128_init(ch, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    const size_t n = rate / 10;
    float* buf = malloc(n * ch * sizeof(float));
    size_t got;
    while ((got = fread(buf, sizeof(float) * ch, n, stdin)) > 0)
        ebur128_add_frames_float(st, buf, got);
    double i, p0, p1;
    ebur128_loudness_global(st, &i);
    ebur128_true_peak(st, 0, &p0);
    ebur128_true_peak(st, 1, &p1);
    printf("I: %.1f LUFS\n", i);
    return 0;
}
C
    cc -O2 "$work/eb.c" -o "$work/eb" $(pkg-config --cflags --libs libebur128) && have_ebur128=1
fi

# Best of ROUNDS for one command: "cpu wall" in seconds.
best() {
    local bestcpu=999999 bestwall=999999
    for _ in $(seq "$rounds"); do
        /usr/bin/time -o "$work/time" -f "%U %S %e" nice -n 19 sh -c "$1" >/dev/null 2>&1
        read -r u s e <"$work/time"
        local cpu
        cpu=$(echo "$u + $s" | bc)
        if (($(echo "$cpu < $bestcpu" | bc))); then bestcpu=$cpu; fi
        if (($(echo "$e < $bestwall" | bc))); then bestwall=$e; fi
    done
    echo "$bestcpu $bestwall"
}

for f in big.flac big.mp3; do
    in="$work/$f"
    echo "== $f (5 minutes, stereo, 44.1 kHz)"
    read -r c w <<<"$(best "ffmpeg -nostdin -v error -i '$in' -f null -")"
    echo "decode alone         cpu ${c}s  wall ${w}s"
    read -r c w <<<"$(best "ffmpeg -nostdin -v error -i '$in' -af ebur128=peak=true:framelog=verbose -f null -")"
    echo "ffmpeg ebur128       cpu ${c}s  wall ${w}s   $(ffmpeg -nostdin -hide_banner -nostats -i "$in" \
        -af ebur128=peak=true:framelog=verbose -f null - 2>&1 | grep -E '^ +I:' | tr -s ' ')"
    if [ "$have_ebur128" = 1 ]; then
        read -r c w <<<"$(best "ffmpeg -nostdin -v error -i '$in' -f f32le -acodec pcm_f32le - | '$work/eb'")"
        echo "pipe + libebur128    cpu ${c}s  wall ${w}s   $(ffmpeg -nostdin -v error -i "$in" -f f32le \
            -acodec pcm_f32le - | "$work/eb")"
    else
        echo "pipe + libebur128    (libebur128-dev or cc missing: not measured)"
    fi
done
