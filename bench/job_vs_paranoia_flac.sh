#!/bin/bash
# The whole-disc FLAC job (kestra-cli job --flac, level 5) against the peer pipeline, side by side in
# one run, on an image of four 2.5-minute tracks:
#   kestra-cli job DISC OUT --flac                    (default encoder workers: one a core)
#   seq 1 T | xargs -P 2: cd-paranoia -d DISC -r K - | flac -5 per track
# and the total size of the files of each side. Times are medians of REPEATS runs, the sides taking
# turns; the image is in the page cache. Both sides read with full paranoia; the job's encoder also
# verifies every frame (flac's --verify is added on the peer side for the same work).
#
# usage: bench/job_vs_paranoia_flac.sh [BUILD_DIR] [REPEATS]
set -euo pipefail

BUILD=${1:-build}
REPEATS=${2:-3}
CLI=$(realpath "$BUILD/bin/kestra-cli")
HERE=$(dirname "$(realpath "$0")")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export KESTRA_HOME="$WORK/home"
export KESTRA_ACCURATERIP_SERVER=http://127.0.0.1:9/accuraterip
mkdir -p "$KESTRA_HOME"

# An image of COUNT tracks of SECTORS each of programme-like audio, as job_vs_paranoia_lame.sh makes.
make_image() {  # NAME COUNT SECTORS
    python3 "$HERE/programme_audio.py" "$WORK/programme.raw"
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

seconds() {  # COMMAND
    rm -rf "$WORK/out" && mkdir "$WORK/out"
    /usr/bin/time -f "%e" -o "$WORK/time.txt" bash -c "$1" >/dev/null 2>"$WORK/err.txt" || {
        cat "$WORK/err.txt" >&2
        exit 1
    }
    cat "$WORK/time.txt"
}

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
bytes_of_out() { du -cb "$WORK"/out/*.flac | tail -1 | cut -f1; }

disc=$(make_image four 4 11250)
count=$(grep -c TRACK "$disc")
peer="seq 1 $count | xargs -P 2 -I{} sh -c 'cd-paranoia -q -d \"$disc\" -r {} - | flac -5 --verify -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=44100 -o \"$WORK/out/{}.flac\" -'"
job="\"$CLI\" job \"$disc\" \"$WORK/out\" --flac --level 5"

jobs=() peers=()
for ((r = 0; r < REPEATS; r++)); do
    jobs+=("$(seconds "$job")")
    job_bytes=$(bytes_of_out)
    peers+=("$(seconds "$peer")")
    peer_bytes=$(bytes_of_out)
done
j=$(median "${jobs[@]}") p=$(median "${peers[@]}")
echo "cores: $(nproc), median of $REPEATS runs, 4 x 2.5 min"
printf 'job --flac: %s s   xargs -P 2 cd-paranoia | flac -5: %s s   job/peer: %s\n' "$j" "$p" \
    "$(echo "scale=2; $j / $p" | bc -l)"
printf 'bytes: job %s, peer %s, job/peer %s\n' "$job_bytes" "$peer_bytes" \
    "$(echo "scale=4; $job_bytes / $peer_bytes" | bc -l)"
