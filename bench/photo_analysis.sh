#!/usr/bin/env bash
# Photo analysis of a wedding import on two cores: detect_face_and_saliency
# over every proxy, two calls at a time as the app's analysis queue makes
# them (two nubo-cmd processes, each calling the command for half of the
# proxies: path checks, one nubo-vision-helper run per photo, the decode and
# the saliency of the main side), against the floor: a plain OpenCV program
# running the same detector passes (frontal, profile, mirrored profile at
# 1,280 px, scale step 1.1, 4 neighbours) over the same proxies in two
# processes that load the cascades once; the two take turns in four rounds.
# Targets: at most 1.2x the floor, and the whole analysis of 1,000 photos
# within 2 minutes on two cores.
# Face recall on the pasted-face fixture is printed beside it.
#
#   bench/photo_analysis.sh [--photos N] [--cores A,B] [build folder]
#     --photos  how many photos (default 1000; fewer for a quick run)
#     --cores   the two cores to run on (default 0,1)
#
# The photos (12 to 24 MP, a plasma texture each, made by ImageMagick in
# bench/lib/plasma-photos.sh) are made once into
# $TMPDIR/nubo-bench-photo-analysis and reused; their proxies come from the
# app's own import (create_photo_proxies), which is timed too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
count=1000 cores=0,1 build="$root/build"
while (($#)); do
  case "$1" in
    --photos) count="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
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

photos="${TMPDIR:-/tmp}/nubo-bench-photo-analysis"
source "$root/bench/lib/plasma-photos.sh"
plasma_photos "$photos" "$count" "$cores"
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

# The floor: the same detector passes in a plain OpenCV program, cascades loaded once per process.
cat >"$work/floor.cpp" <<'EOF'
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <fstream>
#include <iostream>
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
  }
  std::cout << faces << "\n";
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
  timed "$work/floor.cpu" taskset -c "$cores" "$work/floor" "$work/floor-0.txt" >/dev/null &
  timed "$work/floor.cpu" taskset -c "$cores" "$work/floor" "$work/floor-1.txt" >/dev/null &
  wait
  floor_s="$(add "$floor_s" "$(since "$t0")")"
done
answers="$(cat "$work"/analyse-*.log | grep -c '^result: .*"byVision":true' || true)"
((answers == ${#proxies[@]})) || { echo "only $answers of ${#proxies[@]} analyses came from the helper" >&2; grep -v '^result:' "$work"/analyse-*.log | head -3 >&2; exit 1; }

# Face recall on photos with pasted faces of known places.
python3 "$root/tests/vision_helper/make_face_fixture.py" "$work/faces" --count 32 >/dev/null
recall="$(python3 "$root/tests/vision_helper/face_recall.py" "$work/faces" "$helper")"

n="${#proxies[@]}"
awk -v o="$ours_s" -v f="$floor_s" -v i="$import_s" -v n="$n" -v c="$cores" -v r="$recall" \
  -v oc="$(cpu_of "$work/ours.cpu")" -v fc="$(cpu_of "$work/floor.cpu")" 'BEGIN {
  printf "photo analysis of %d proxies on cores %s: detect_face_and_saliency x2 %.1f s (%.0f ms a photo), plain OpenCV passes x2 %.1f s, ratio %.2fx (target <= 1.2x)\n", n, c, o, 1000 * o / n, f, o / f
  printf "  CPU time: ours %.1f s (%.0f ms a photo), floor %.1f s (%.0f ms a photo), ratio %.2fx\n", oc, 1000 * oc / n, fc, 1000 * fc / n, oc / fc
  printf "  scaled to 1,000 photos: %.0f s (target <= 120 s); the import of the originals took %.1f s (%.0f ms a photo)\n", 1000 * o / n, i, 1000 * i / n
  printf "  face recall on the pasted-face fixture: %s\n", r
}'
