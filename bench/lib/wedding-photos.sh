# Originals like a wedding's, 12 MP (4240x2827) to 24 MP (6000x4000), every
# fourth one upright: groups, couples, portraits, guests and details on
# foliage, fabric and real textures, with faces from the sample photos of
# python3-skimage at known places (tests/vision_helper/make_wedding_photos.py).
# Made once into a folder and reused, with faces.json beside them.
# Sourced by the benchmarks that need a wedding's worth of originals.
#
#   source bench/lib/wedding-photos.sh
#   wedding_photos <folder> <count> <cores>   # makes what is missing, two at a time on <cores>

wedding_photos() {
  local folder="$1" count="$2" cores="$3" half
  local make="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tests/vision_helper/make_wedding_photos.py"
  mkdir -p "$folder"
  half=$(((count + 1) / 2))
  taskset -c "$cores" /usr/bin/python3 "$make" "$folder" --originals --first 0 --count "$half" --index faces-a.json &
  taskset -c "$cores" /usr/bin/python3 "$make" "$folder" --originals --first "$half" --count "$((count - half))" --index faces-b.json &
  wait
  /usr/bin/python3 -c '
import glob, json, sys
folder = sys.argv[1]
known = {}
for part in sorted(glob.glob(f"{folder}/faces-*.json")):
    with open(part) as f:
        known.update(json.load(f))
with open(f"{folder}/faces.json", "w") as f:
    json.dump(known, f, sort_keys=True)
' "$folder"
}
