#!/usr/bin/env bash
# Renders the drawings in artwork/ into the pictures in images/ that the build embeds.
# Run it after changing a drawing and commit both; the build itself never renders.
# Needs rsvg-convert (librsvg2-bin), convert (imagemagick) and fonts-quicksand for the wordmark.
set -euo pipefail
cd "$(dirname "$0")"

for tool in rsvg-convert convert; do
    command -v "$tool" > /dev/null || { echo "$tool is missing" >&2; exit 1; }
done

[ -n "$(fc-list Quicksand)" ] || { echo "the Quicksand font is missing" >&2; exit 1; }

mkdir -p images

for drawing in header-logo online-badge offline-badge product-vplr product-dwpc product-hzeq \
               product-cldc product-drzb product-frgx product-generic; do
    rsvg-convert "artwork/$drawing.svg" -o "images/$drawing.png"
done

# The sign-in ground is a photograph-like fill, so it ships as a JPEG without metadata.
rsvg-convert artwork/signin-background.svg -o /tmp/signin-background.$$.png
convert /tmp/signin-background.$$.png -strip -quality 90 images/signin-background.jpg
rm -f /tmp/signin-background.$$.png

identify images/*
