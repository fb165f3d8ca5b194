#!/usr/bin/env bash
# Renders the hicolor PNG sizes from kestra.svg; run after editing the SVG and commit the PNGs, so
# that building needs no SVG renderer. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" kestra.svg -o "kestra-$size.png"
done
