#!/usr/bin/env bash
# Makes docs/vision-cutout-astronaut.jpg: scikit-image's astronaut photo, the
# helper's cut-out of it over a checkerboard (transparent parts show the
# board), and the face box that `analyze` reports. Run from the repository
# root after a build: helpers/vision-helper/make-docs-picture.sh [build/bin]
set -euo pipefail
bin="${1:-build/bin}"
photo=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$bin/nubo-vision-helper" cutout "$photo" "$tmp/cut.png"
read -r _ x top w h < <("$bin/nubo-vision-helper" analyze "$photo" | grep '^FACE ' | head -1)
box="$(awk -v x="$x" -v t="$top" -v w="$w" -v h="$h" 'BEGIN{printf "rectangle %d,%d %d,%d", x*512, t*512, (x+w)*512, (t+h)*512}')"
convert "$photo" -fill none -stroke '#ff2020' -strokewidth 3 -draw "$box" "$tmp/faces.png"
convert -size 512x512 pattern:checkerboard -scale 400% -crop 512x512+0+0 +repage "$tmp/board.png"
convert "$tmp/board.png" "$tmp/cut.png" -composite "$tmp/over.png"
mkdir -p docs
convert "$tmp/faces.png" "$tmp/over.png" +append -resize 50% -quality 85 docs/vision-cutout-astronaut.jpg
echo "docs/vision-cutout-astronaut.jpg"
