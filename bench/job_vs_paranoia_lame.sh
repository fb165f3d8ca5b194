#!/bin/bash
# The whole-disc MP3 job (kestra-cli job --mp3) against the peer pipeline, side by side in one run,
# on an image of four 2.5-minute tracks and on the demo disc:
#   kestra-cli job DISC OUT --mp3                  (default encoder workers: one a core)
#   kestra-cli job DISC OUT --mp3, KESTRA_JOBS=1   (one encoder worker)
#   kestra-cli job DISC OUT --mp3, KESTRA_JOBS=0   (encodes as it reads, the job before the workers)
#   seq 1 T | xargs -P N: cd-paranoia -d DISC -r K - | lame -r ... per track   (N = cores)
# then the peak memory (maximum resident set size, /usr/bin/time -v) of the job on a 74-minute disc.
# Times are medians of REPEATS runs, the sides taking turns; every image is in the page cache.
#
# usage: bench/job_vs_paranoia_lame.sh [BUILD_DIR] [REPEATS]
#
# Encoder settings on both sides are the job's defaults: stereo, 128 kbit/s CBR, algorithm quality
# 3 (the "normal" preset), CRC on (-p), original bit off (-o), no Info tag (-t). Both read with full
# paranoia.
set -euo pipefail

BUILD=${1:-build}
REPEATS=${2:-3}
CLI=$(realpath "$BUILD/bin/kestra-cli")
DEMO=$(realpath "$BUILD/bin/discs/demo.cue")
HERE=$(dirname "$(realpath "$0")")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export KESTRA_HOME="$WORK/home"  # the job's history records go here, not into the user's
# The job asks the AccurateRip database about its tracks once they are done; an address that
# refuses at once keeps the network out of the figures.
export KESTRA_ACCURATERIP_SERVER=http://127.0.0.1:9/accuraterip
mkdir -p "$KESTRA_HOME"
CORES=$(nproc)

# An image of COUNT tracks of SECTORS each: deterministic programme-like audio (two drifting tones, a
# beat and noise per channel), each track starting elsewhere in it so that no two are the same.
make_image() {  # NAME COUNT SECTORS
    [ -f "$WORK/programme.raw" ] || python3 "$HERE/programme_audio.py" "$WORK/programme.raw"
    python3 - "$WORK/$1" "$2" "$3" "$WORK/programme.raw" <<'PY'
import sys
base, count, sectors = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
block = open(sys.argv[4], 'rb').read()
track_bytes = sectors * 2352
with open(base + '.bin', 'wb') as f:
    for k in range(count):
        start = (k * 7919 * 4) % len(block)
        loop = block[start:] + block[:start]
        whole, rest = divmod(track_bytes, len(loop))
        for _ in range(whole):
            f.write(loop)
        f.write(loop[:rest])
with open(base + '.cue', 'w') as f:
    f.write('FILE "%s.bin" BINARY\n' % base.rsplit('/', 1)[-1])
    for k in range(count):
        s = k * sectors
        f.write('  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n' % (k + 1, s // 4500, s // 75 % 60, s % 75))
PY
    echo "$WORK/$1.cue"
}

tracks_of() { grep -c "TRACK" "$1"; }

# Wall seconds of one run of a command line; the folder OUT is emptied first.
seconds() {  # COMMAND
    rm -rf "$WORK/out" && mkdir "$WORK/out"
    /usr/bin/time -f "%e" -o "$WORK/time.txt" bash -c "$1" >/dev/null 2>"$WORK/err.txt" || {
        cat "$WORK/err.txt" >&2
        exit 1
    }
    cat "$WORK/time.txt"
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

peer_command() {  # DISC
    local disc=$1 count
    count=$(tracks_of "$disc")
    echo "seq 1 $count | xargs -P $CORES -I{} sh -c 'cd-paranoia -q -d \"$disc\" -r {} - | lame --quiet -r -s 44.1 --bitwidth 16 --little-endian -m s -b 128 -q 3 -p -o -t - \"$WORK/out/{}.mp3\"'"
}

job_command() {  # DISC JOBS (empty: the default)
    local env=""
    [[ -n $2 ]] && env="KESTRA_JOBS=$2 "
    echo "${env}\"$CLI\" job \"$1\" \"$WORK/out\" --mp3"
}

compare() {  # LABEL DISC
    local label=$1 disc=$2
    local -a job=() one=() inline=() peer=()
    for ((r = 0; r < REPEATS; r++)); do
        job+=("$(seconds "$(job_command "$disc" "")")")
        peer+=("$(seconds "$(peer_command "$disc")")")
        one+=("$(seconds "$(job_command "$disc" 1)")")
        inline+=("$(seconds "$(job_command "$disc" 0)")")
    done
    local j p o i
    j=$(median "${job[@]}") p=$(median "${peer[@]}") o=$(median "${one[@]}") i=$(median "${inline[@]}")
    printf '%-22s %8s %8s %8s %8s   %10s %12s %12s\n' "$label" "$j" "$o" "$i" "$p" \
        "$(echo "scale=2; $j / $p" | bc -l)" "$(echo "scale=2; $j / $o" | bc -l)" "$(echo "scale=2; $j / $i" | bc -l)"
}

echo "cores: $CORES, median of $REPEATS runs, seconds"
printf '%-22s %8s %8s %8s %8s   %10s %12s %12s\n' disc job jobs=1 jobs=0 peer job/peer job/jobs=1 job/jobs=0
compare "4 x 2.5 min" "$(make_image four 4 11250)"
compare "demo disc (95 s)" "$DEMO"
rm -f "$WORK"/four.*

# Peak memory on a 74-minute disc: 20 tracks of 3:42.
disc74=$(make_image long 20 16650)
for jobs in "" 1 0; do
    rm -rf "$WORK/out" && mkdir "$WORK/out"
    env ${jobs:+KESTRA_JOBS=$jobs} /usr/bin/time -v -o "$WORK/time.txt" "$CLI" job "$disc74" "$WORK/out" --mp3 \
        >/dev/null 2>"$WORK/err.txt"
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$WORK/time.txt")
    printf '74-minute disc, KESTRA_JOBS=%-8s peak %6d KiB (%.1f MB), wall %s\n' "${jobs:-default}" "$peak" \
        "$(echo "$peak / 1024" | bc -l)" "$wall"
done
