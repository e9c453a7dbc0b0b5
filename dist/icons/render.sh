#!/bin/sh
# Renders the hicolor PNGs from the two SVGs (needs rsvg-convert, package librsvg2-bin).
# The PNGs are kept in the tree, so that a build needs no SVG renderer.
set -e
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "$size"
    for name in qel-connect application-x-qel1x; do
        rsvg-convert -w "$size" -h "$size" "$name.svg" -o "$size/$name.png"
    done
done
