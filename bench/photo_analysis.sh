#!/usr/bin/env bash
# Photo analysis of a wedding import on two cores: detect_face_and_saliency
# over every proxy, two calls at a time as the app's analysis queue makes
# them (two nubo-cmd processes, each calling the command for half of the
# proxies: path checks, one nubo-vision-helper run per photo, the decode and
# the saliency of the main side), against the peer: today's detector passes
# before the face network (Haar frontal, profile and mirrored profile at
# 1,280 px, scale step 1.1, 4 neighbours) in a plain OpenCV program over the
# same proxies in two processes that load the cascades once; the two take
# turns in four rounds.
# Goals: one analysis of a textured 2,000 px proxy at most 0.30 s of CPU (user
# and system time of the whole helper process) on one core; recall at least
# 90 % of the faces from 3 % of the short edge up, on both fixtures below, and
# no lower than the peer's, and no more extra boxes; 1,000 photos analysed
# within 3 minutes on two cores.
# Recall, extra boxes, the CPU time and the peak memory of one analysis (the
# helper alone, on the first of the two cores) are measured on the first
# --recall-photos proxies, whose faces' places the photo generator recorded,
# and on a second fixture of real people apart from the faces the detector was
# tuned on (tests/vision_helper/make_people_photos.py: 100 proxies of
# 2,000 px, made once into $TMPDIR/nubo-bench-people-photos); from the CPU time
# a photo comes the estimate for 1,000 photos on two cores.
#
#   bench/photo_analysis.sh [--photos N] [--cores A,B] [--recall-photos M] [build folder]
#     --photos         how many photos (default 1000; fewer for a quick run)
#     --cores          the two cores to run on (default 0,1)
#     --recall-photos  how many proxies recall is measured on (default 64)
#
# The photos (12 to 24 MP like a wedding's: groups, couples, portraits,
# guests and details on foliage, fabric and real textures, made by
# bench/lib/wedding-photos.sh) are made once into
# $TMPDIR/nubo-bench-wedding-photos and reused; their proxies come from the
# app's own import (create_photo_proxies), which is timed too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
count=1000 cores=0,1 sample=64 build="$root/build"
while (($#)); do
  case "$1" in
    --photos) count="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --recall-photos) sample="$2"; shift 2 ;;
    *) build="$1"; shift ;;
  esac
done
cmd="$build/bin/nubo-cmd"
helper="$build/bin/nubo-vision-helper"
[[ -x "$cmd" && -x "$helper" ]] || { echo "photo_analysis: $cmd or $helper is missing (build first)" >&2; exit 1; }
run2() { taskset -c "$cores" "$@"; }
# CPU seconds (user + system) of a run, added to the file $1: the machine may be shared, and
# the CPU time says what the work costs when waiting for a busy core would blur the wall time.
timed() { local out="$1"; shift; /usr/bin/time -f "%U %S" -a -o "$out" "$@"; }
cpu_of() { awk '{ s += $1 + $2 } END { printf "%.1f", s }' "$1"; }

photos="${TMPDIR:-/tmp}/nubo-bench-wedding-photos"
source "$root/bench/lib/wedding-photos.sh"
wedding_photos "$photos" "$count" "$cores"
mapfile -t files < <(find "$photos" -name 'IMG_*.jpg' | sort | head -n "$count")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  LANG=C.UTF-8
mkdir -p "$HOME"
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# The import: proxies of 2,000 px, as the app makes them.
printf '%s\n' "${files[@]}" | jq -R . | jq -sc '{command: "create_photo_proxies", args: {request: {jobId: "bench-import", paths: .}}}' \
  >"$work/import.jsonl"
t0="$(now)"
run2 "$cmd" --grant "$photos" --script "$work/import.jsonl" >"$work/import.log"
import_s="$(since "$t0")"
grep '^result:' "$work/import.log" | sed 's/^result: //' | jq -r '.results[] | select(.status == "ok") | .photo.proxyPath' >"$work/proxies.txt"
mapfile -t proxies <"$work/proxies.txt"
((${#proxies[@]} == ${#files[@]})) || { echo "the import made ${#proxies[@]} proxies of ${#files[@]}" >&2; exit 1; }
proxy_dir="$(dirname "${proxies[0]}")"
# The recall sample: the first proxies under their originals' names, with the originals' faces (in fractions).
mkdir -p "$work/sample"
grep '^result:' "$work/import.log" | sed 's/^result: //' |
  jq -r --argjson n "$sample" '[.results[] | select(.status == "ok")][:$n][] | "\(.photo.originalPath)\t\(.photo.proxyPath)"' |
  while IFS=$'\t' read -r original proxy; do ln -s "$proxy" "$work/sample/$(basename "$original")"; done
/usr/bin/python3 -c '
import json, os, sys
known = json.load(open(sys.argv[1]))
json.dump({n: known[n] for n in os.listdir(sys.argv[2]) if n in known}, open(sys.argv[2] + "/faces.json", "w"))
' "$photos/faces.json" "$work/sample"

# The peer: the detector passes before the face network in a plain OpenCV
# program, cascades loaded once per process. It prints each photo's boxes
# (PHOTO, then FACE lines as the helper's) for the recall figures.
cat >"$work/floor.cpp" <<'EOF'
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
static double iou(const cv::Rect& a, const cv::Rect& b) {
  double i = (a & b).area(), u = double(a.area()) + b.area() - i;
  return u > 0 ? i / u : 0;
}
int main(int argc, char** argv) {
  cv::setNumThreads(1);
  cv::CascadeClassifier frontal("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml");
  cv::CascadeClassifier profile("/usr/share/opencv4/haarcascades/haarcascade_profileface.xml");
  std::ifstream list(argv[1]);
  std::string path;
  long faces = 0;
  while (std::getline(list, path)) {
    cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR), grey, small, mirrored;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    double s = std::min(1.0, 1280.0 / std::max(grey.cols, grey.rows));
    cv::resize(grey, small, cv::Size(), s, s, cv::INTER_AREA);
    cv::equalizeHist(small, small);
    int min_side = std::max(24, (int)std::lround(0.03 * std::min(small.cols, small.rows)));
    std::vector<cv::Rect> a, b, c;
    frontal.detectMultiScale(small, a, 1.1, 4, 0, cv::Size(min_side, min_side));
    profile.detectMultiScale(small, b, 1.1, 4, 0, cv::Size(min_side, min_side));
    cv::flip(small, mirrored, 1);
    profile.detectMultiScale(mirrored, c, 1.1, 4, 0, cv::Size(min_side, min_side));
    faces += a.size() + b.size() + c.size();
    // Frontal boxes first; a profile box joins unless it overlaps a kept one (as the helper merged them).
    for (auto& r : c) r.x = small.cols - r.x - r.width;
    std::vector<cv::Rect> kept;
    for (auto* list : {&a, &b, &c})
      for (const auto& r : *list) {
        bool apart = true;
        for (const auto& k : kept) apart = apart && iou(k, r) <= 0.3;
        if (apart) kept.push_back(r);
      }
    std::printf("PHOTO %s\n", path.c_str());
    for (const auto& r : kept)
      std::printf("FACE %.5f %.5f %.5f %.5f\n", double(r.x) / small.cols, double(r.y) / small.rows,
                  double(r.width) / small.cols, double(r.height) / small.rows);
  }
  return faces >= 0 ? 0 : 1;
}
EOF
g++ -O2 -o "$work/floor" "$work/floor.cpp" $(pkg-config --cflags --libs opencv4)

# Ours (two workers, one command call per photo) and the floor (two processes)
# take turns over the proxies in rounds, so that a change in the machine's
# load falls on both.
rounds=4
ours_s=0 floor_s=0
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }
for ((round = 0; round < rounds; round++)); do
  awk -v r="$round" -v n="$rounds" 'NR % n == r' "$work/proxies.txt" >"$work/round.txt"
  for half in 0 1; do
    awk -v h="$half" 'NR % 2 == h' "$work/round.txt" >"$work/floor-$half.txt"
    jq -R . <"$work/floor-$half.txt" | jq -c '{command: "detect_face_and_saliency", args: {imagePath: .}}' >"$work/analyse-$half.jsonl"
  done
  t0="$(now)"
  timed "$work/ours.cpu" taskset -c "$cores" "$cmd" --grant "$proxy_dir" --script "$work/analyse-0.jsonl" >>"$work/analyse-0.log" &
  timed "$work/ours.cpu" taskset -c "$cores" "$cmd" --grant "$proxy_dir" --script "$work/analyse-1.jsonl" >>"$work/analyse-1.log" &
  wait
  ours_s="$(add "$ours_s" "$(since "$t0")")"
  t0="$(now)"
  timed "$work/floor.cpu" taskset -c "$cores" "$work/floor" "$work/floor-0.txt" >>"$work/floor-0.out" &
  timed "$work/floor.cpu" taskset -c "$cores" "$work/floor" "$work/floor-1.txt" >>"$work/floor-1.out" &
  wait
  floor_s="$(add "$floor_s" "$(since "$t0")")"
done
answers="$(cat "$work"/analyse-*.log | grep -c '^result: .*"byVision":true' || true)"
((answers == ${#proxies[@]})) || { echo "only $answers of ${#proxies[@]} analyses came from the helper" >&2; grep -v '^result:' "$work"/analyse-*.log | head -3 >&2; exit 1; }

# Recall and extra boxes on the sample: the helper run by itself on the first core
# (its CPU time is the one-analysis figure), the peer's boxes from its runs above
# (its proxies listed under the originals' names).
first_core="${cores%%,*}"
ours_recall="$(taskset -c "$first_core" /usr/bin/python3 "$root/tests/vision_helper/face_recall.py" "$work/sample" "$helper")"
grep '^result:' "$work/import.log" | sed 's/^result: //' |
  jq -r '.results[] | select(.status == "ok") | "\(.photo.proxyPath)\t\(.photo.originalPath)"' >"$work/names.tsv"
awk -F'\t' 'NR == FNR { name[$1] = $2; next } /^PHOTO / { p = substr($0, 7); print "PHOTO " (p in name ? name[p] : p); next } { print }' \
  "$work/names.tsv" "$work"/floor-*.out >"$work/peer-boxes.out"
floor_recall="$(/usr/bin/python3 "$root/tests/vision_helper/face_recall.py" "$work/sample" --outputs "$work/peer-boxes.out" | sed 's/, 0.00 s of CPU a photo, peak 0 MB//')"

# The fixture of other real people (opencv-doc and python-matplotlib-data photos), made once.
people="${TMPDIR:-/tmp}/nubo-bench-people-photos"
people_recall="skipped: its source photos are not installed (opencv-doc, python-matplotlib-data)"
if [[ -f "$people/faces.json" ]] ||
  taskset -c "$first_core" /usr/bin/python3 "$root/tests/vision_helper/make_people_photos.py" "$people" --count 100; then
  people_recall="$(taskset -c "$first_core" /usr/bin/python3 "$root/tests/vision_helper/face_recall.py" "$people" "$helper")"
fi

n="${#proxies[@]}"
awk -v o="$ours_s" -v f="$floor_s" -v i="$import_s" -v n="$n" -v c="$cores" -v m="$sample" -v ro="$ours_recall" -v rf="$floor_recall" -v rp="$people_recall" \
  -v oc="$(cpu_of "$work/ours.cpu")" -v fc="$(cpu_of "$work/floor.cpu")" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
  printf "photo analysis of %d wedding-like proxies on cores %s: detect_face_and_saliency x2 %.1f s (%.0f ms a photo), the Haar passes before x2 %.1f s, ratio %.2fx\n", n, c, o, 1000 * o / n, f, o / f
  printf "  CPU time: ours %.1f s (%.0f ms a photo, the whole command), Haar passes %.1f s (%.0f ms a photo, detection alone), ratio %.2fx\n", oc, 1000 * oc / n, fc, 1000 * fc / n, oc / fc
  printf "  scaled to 1,000 photos on two cores: ours %.0f s (goal <= 180 s), Haar passes %.0f s; the import of the originals took %.1f s (%.0f ms a photo)\n", 1000 * o / n, 1000 * f / n, i, 1000 * i / n
  printf "  on the first %d proxies: ours (helper alone, one core) %s (goal <= 0.30 s, recall >= 90%%); Haar passes %s\n", m, ro, rf
  printf "  on 100 proxies of other real people: ours %s\n", rp
  if (match(ro, /[0-9.]+ s of CPU/)) printf "  1,000 photos on two cores at that CPU time a photo (the helper alone): %.0f s\n", 1000 * substr(ro, RSTART, RLENGTH - 9) / 2
  printf "  load average at the end: %s\n", load
}'
