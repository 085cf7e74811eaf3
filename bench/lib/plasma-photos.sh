# Plasma-textured JPEGs of 12 MP (4240x2832) to 24 MP (6000x4000), every
# fourth one upright, made once by ImageMagick into a folder and reused.
# Sourced by the benchmarks that need a wedding's worth of originals.
#
#   source bench/lib/plasma-photos.sh
#   plasma_photos <folder> <count> <cores>   # makes what is missing, two at a time on <cores>

plasma_photo() {
  local folder="$1" i="$2" f w h
  f="$folder/IMG_$(printf '%04d' "$i").jpg"
  [[ -f "$f" ]] && return 0
  w=$((4240 + (i * 37) % 1761)); h=$((w * 2 / 3))
  ((i % 4 == 3)) && { local t="$w"; w="$h"; h="$t"; }
  convert -size 300x200 -seed "$((i + 1))" plasma: -resize "${w}x${h}!" -quality 90 "$f.tmp.jpg"
  mv "$f.tmp.jpg" "$f"
}

plasma_photos() {
  local folder="$1" count="$2" cores="$3"
  mkdir -p "$folder"
  export -f plasma_photo
  seq 0 $((count - 1)) | taskset -c "$cores" xargs -P 2 -I{} bash -c "plasma_photo '$folder' {}"
}
