#!/usr/bin/env bash
# Saving a project that embeds about 300 MB of JPEG photos through nubo-cmd
# (save_nubo_project, the app's own command), against `zip -0` of the same
# files, which only stores them. Photos do not shrink, so the save should
# cost about what storing them costs; the target is at most 1.3x.
#
#   bench/save_jpegs.sh [build folder]        (default: build)
#   NUBO_BENCH_SAVE_MB=300 NUBO_BENCH_RUNS=3  (size of the set; runs, best kept)
#
# The photos (ffmpeg noise over a test pattern, so they have a camera file's
# entropy) are made once into $TMPDIR/nubo-bench-save-jpegs and reused.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cmd="$build/bin/nubo-cmd"
[[ -x "$cmd" ]] || { echo "save_jpegs: $cmd is missing (build first)" >&2; exit 1; }
want_mb="${NUBO_BENCH_SAVE_MB:-300}"
runs="${NUBO_BENCH_RUNS:-3}"
photos="${TMPDIR:-/tmp}/nubo-bench-save-jpegs"
mkdir -p "$photos"

# One 4000x3000 photo is about 5 MB. Four are made with distinct noise; the
# rest are copies of them (no compressor shares anything between entries).
have_kb() { du -sk "$photos" | cut -f1; }
i=0
while (($(have_kb) < want_mb * 1024)); do
  f="$photos/IMG_$((1000 + i)).jpg"
  if [[ ! -f "$f" ]]; then
    if ((i < 4)); then
      ffmpeg -nostdin -loglevel error -f lavfi -i "testsrc2=size=4000x3000:rate=1" \
        -vf "noise=alls=24:allf=t+u:all_seed=$((i + 1))" -frames:v 1 -q:v 2 "$f.tmp.jpg"
    else
      cp "$photos/IMG_$((1000 + i % 4)).jpg" "$f.tmp.jpg"
    fi
    mv "$f.tmp.jpg" "$f"
  fi
  i=$((i + 1))
done
mapfile -t files < <(find "$photos" -name 'IMG_*.jpg' | sort)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  LANG=C.UTF-8
mkdir -p "$HOME" "$work/out"

embedded="$(printf '%s\n' "${files[@]}" | jq -R . | jq -sc 'map({archiveRelPath: ("resources/images/" + (split("/") | last)), sourceDiskPath: .})')"
jq -nc --arg a "$work/out/bench.nubo" --argjson e "$embedded" \
  '{command: "save_nubo_project", args: {request: {archivePath: $a, documentJson: "{\"name\":\"bench\",\"spreads\":[]}", embeddedFiles: $e}}}' \
  >"$work/save.jsonl"

now() { date +%s.%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ours="" peer=""
for ((r = 0; r < runs; r++)); do
  rm -f "$work/out/bench.nubo" "$work/out/peer.zip"
  # Both start from the page cache: the files are read once before timing.
  cat "${files[@]}" >/dev/null
  t0="$(now)"
  "$cmd" --grant "$work/out:w" --grant "$photos" --script "$work/save.jsonl" >"$work/save.log"
  t1="$(now)"
  grep -q '^result:' "$work/save.log" || { echo "save failed: $(cat "$work/save.log")" >&2; exit 1; }
  (cd "$photos" && zip -q -0 -X "$work/out/peer.zip" "${files[@]##*/}")
  t2="$(now)"
  ours="$(best "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$ours")"
  peer="$(best "$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')" "$peer")"
done
unzip -tq "$work/out/bench.nubo" >/dev/null || { echo "unzip -t refuses the saved project" >&2; exit 1; }
mb="$(du -sm "$photos" | cut -f1)"
awk -v o="$ours" -v p="$peer" -v n="${#files[@]}" -v mb="$mb" 'BEGIN {
  printf "save of %d JPEGs (%d MB): nubo-cmd save_nubo_project %.2f s, zip -0 %.2f s, ratio %.2fx (target <= 1.3x)\n",
    n, mb, o, p, o / p }'
