#!/bin/bash
# EncodeFiles (through kestra-cli encode) against the lame front end on the same WAV files, side by
# side in one run: wall-time ratio, peak memory for a 1-minute and a 10-minute file, and whether the
# two MP3 streams are the same bytes.
#
# usage: bench/encode_vs_lame.sh [BUILD_DIR] [REPEATS]
#
# Settings on both sides: stereo, 128 kbit/s CBR, algorithm quality 3 (the "normal" preset, lame's
# own default), CRC on (-p, the encoder's default), original bit off (-o), the Info frame on both
# sides and no ReplayGain analysis (which only feeds that frame, and the component does not run).
set -euo pipefail

BUILD=${1:-build}
REPEATS=${2:-3}
CLI=$(realpath "$BUILD/bin/kestra-cli")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 "$(dirname "$(realpath "$0")")/programme_audio.py" "$WORK/base.raw"

make_wav() {  # NAME REPEATS_OF_30S
    local name=$1 times=$2 raw="$WORK/$1.raw"
    : >"$raw"
    for ((i = 0; i < times; i++)); do cat "$WORK/base.raw" >>"$raw"; done
    local bytes
    bytes=$(stat -c %s "$raw")
    python3 -c "
import struct,sys
n=int(sys.argv[1])
sys.stdout.buffer.write(b'RIFF'+struct.pack('<I',36+n)+b'WAVEfmt '+struct.pack('<IHHIIHH',16,1,2,44100,176400,4,16)+b'data'+struct.pack('<I',n))
" "$bytes" >"$WORK/$name.wav"
    cat "$raw" >>"$WORK/$name.wav"
    rm "$raw"
}

measure() {  # OUT_VAR_PREFIX COMMAND... ; prints "seconds peak_kib"
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/stderr.txt" || {
        cat "$WORK/stderr.txt" >&2
        exit 1
    }
    cat "$WORK/time.txt"
}

printf '%-8s %10s %10s %8s %12s %12s  %s\n' file kestra_s lame_s ratio kestra_KiB lame_KiB frames
for row in "1min 2" "10min 20"; do
    read -r name times <<<"$row"
    make_wav "$name" "$times"
    wav="$WORK/$name.wav"
    best_k=999999 best_l=999999 mem_k=0 mem_l=0
    for ((r = 0; r < REPEATS; r++)); do
        # Alternate the order so that neither side always runs on a warmer cache.
        if ((r % 2 == 0)); then order="k l"; else order="l k"; fi
        for side in $order; do
            if [[ $side == k ]]; then
                read -r secs kib < <(measure "$CLI" encode --force --bitrate 128 --mode stereo --quality normal "$wav")
                best_k=$(echo "if ($secs < $best_k) $secs else $best_k" | bc -l)
                mem_k=$kib
            else
                read -r secs kib < <(measure lame --quiet --noreplaygain -m s -b 128 -q 3 -p -o "$wav" "$WORK/$name.lame.mp3")
                best_l=$(echo "if ($secs < $best_l) $secs else $best_l" | bc -l)
                mem_l=$kib
            fi
        done
    done
    if cmp -s "$WORK/$name.mp3" "$WORK/$name.lame.mp3"; then same="byte-identical"; else same="DIFFERENT"; fi
    mpg123 -q -s "$WORK/$name.mp3" >"$WORK/k.pcm"
    mpg123 -q -s "$WORK/$name.lame.mp3" >"$WORK/l.pcm"
    if cmp -s "$WORK/k.pcm" "$WORK/l.pcm"; then decoded="decoded identical"; else decoded="decoded DIFFERENT"; fi
    ratio=$(echo "scale=3; $best_k / $best_l" | bc -l)
    printf '%-8s %10s %10s %8s %12s %12s  %s, %s\n' "$name" "$best_k" "$best_l" "$ratio" "$mem_k" "$mem_l" "$same" "$decoded"
    rm -f "$wav" "$WORK/$name.mp3" "$WORK/$name.lame.mp3" "$WORK"/*.pcm
done
