#!/usr/bin/env bash
# nubo-cmd packages a saved project with a photo into a delivery folder; the
# result is checked with unzip, jq, cmp and stat. A cancelled run leaves
# nothing, and neither run touches the project library index.
#   nubo_cmd_package.sh <folder of nubo-cmd>
set -euo pipefail
cmd="$1/nubo-cmd"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" LANG=C.UTF-8
mkdir -p "$HOME" "$work/photos" "$work/out"
fail() { echo "FAIL: $*" >&2; exit 1; }

photo="$work/photos/co-dau.jpg"
convert -size 64x48 gradient:red-blue "$photo"
chmod 640 "$photo"
touch -d '2024-05-06 07:08:09.123456789' "$photo"
project="$work/out/Lan Minh.nubo"
doc="$(jq -nc --arg p "$photo" --arg f "$project" \
  '{name: "Lan Minh", filePath: $f, spreads: [], assets: [{id: "a1", originalPath: $p, fileSizeBytes: 1, lastModifiedMs: 1}]}')"

# Save the project (one process), then package it in another, as the app does.
jq -nc --arg a "$project" --arg d "$doc" '{command: "save_nubo_project", args: {request: {archivePath: $a, documentJson: $d, revision: 4}}}' |
  "$cmd" --grant "$work/out:w" --grant "$work/photos" --script - >"$work/save.log"
grep -q '^result:' "$work/save.log" || fail "save: $(cat "$work/save.log")"
index="$XDG_DATA_HOME/com.nubo.album/project-index.json"
[[ -f "$index" ]] || fail "the save did not register the project"
index_before="$(sha256sum "$index")"

packaged_doc="$(jq -nc --arg f "$work/out/Lan Minh (đóng gói)/Lan Minh.nubo" \
  '{name: "Lan Minh", filePath: $f, spreads: [], assets: [{id: "a1", originalPath: "$2.path", fileSizeBytes: "$2.sizeBytes", lastModifiedMs: "$2.modifiedMs"}]}')"
{
  jq -nc --arg b "$work/out" '{command: "project_package_begin", args: {request: {baseDir: $b, folderName: "Lan Minh (đóng gói)"}}}'
  jq -nc --arg p "$photo" '{command: "project_package_copy_file", args: {request: {jobId: "$1.jobId", sourcePath: $p, folder: "originals", fileName: "co-dau.jpg"}}}'
  jq -nc --arg d "$packaged_doc" --arg s "$project" \
    '{command: "project_package_write_project", args: {request: {jobId: "$1.jobId", fileName: "Lan Minh.nubo", documentJson: $d, sourceArchivePath: $s, keepEmbedded: []}}}'
} | "$cmd" --grant "$work/out:w" --grant "$work/photos" --grant "$project" --script - >"$work/package.log"
[[ "$(grep -c '^result:' "$work/package.log")" == 3 ]] || fail "packaging: $(cat "$work/package.log")"

pkg="$work/out/Lan Minh (đóng gói)"
packaged="$pkg/Lan Minh.nubo"
unzip -tq "$packaged" >/dev/null || fail "unzip -t refuses the packaged project"
copy="$pkg/$(printf '\xe1\xba\xa2nh g\xe1\xbb\x91c')/co-dau.jpg"
[[ -f "$copy" ]] || fail "no copy in the NFC folder: $(ls "$pkg")"
cmp "$photo" "$copy" || fail "the copy differs"
[[ "$(stat -c '%a %Y %y' "$photo")" == "$(stat -c '%a %Y %y' "$copy")" ]] || fail "mode or times differ"
folder="$(ls "$pkg" | grep -v '\.nubo$')"
[[ "$(printf '%s' "$folder" | wc -c)" == 11 ]] || fail "folder name is not the 11-byte NFC form"
[[ "$(python3 -c 'import sys,unicodedata; n=sys.argv[1]; print(unicodedata.normalize("NFC", n) == n)' "$folder")" == True ]] ||
  fail "folder name is not NFC"
unzip -p "$packaged" document.json | jq -e --arg c "$copy" --arg f "$packaged" \
  '.assets[0].originalPath == $c and .filePath == $f and (.assets[0].fileSizeBytes|tonumber) > 100' >/dev/null ||
  fail "document: $(unzip -p "$packaged" document.json)"
unzip -p "$packaged" manifest.json | jq -e '.revision == null' >/dev/null || fail "manifest: $(unzip -p "$packaged" manifest.json)"
[[ "$(sha256sum "$index")" == "$index_before" ]] || fail "the library index changed"

# Cancel after a copy: the package folder and everything in it are gone.
{
  jq -nc --arg b "$work/out" '{command: "project_package_begin", args: {request: {baseDir: $b, folderName: "Cancelled"}}}'
  jq -nc --arg p "$photo" '{command: "project_package_copy_file", args: {request: {jobId: "$1.jobId", sourcePath: $p, folder: "originals", fileName: "co-dau.jpg"}}}'
  echo '{"command": "project_package_cancel", "args": {"jobId": "$1.jobId"}}'
} | "$cmd" --grant "$work/out:w" --grant "$work/photos" --script - >"$work/cancel.log"
grep -q '^result: true$' "$work/cancel.log" || fail "cancel: $(cat "$work/cancel.log")"
[[ ! -e "$work/out/Cancelled" ]] || fail "the cancelled package is still there: $(find "$work/out/Cancelled")"
[[ "$(sha256sum "$index")" == "$index_before" ]] || fail "the library index changed"
echo "packaging through nubo-cmd: ok"
