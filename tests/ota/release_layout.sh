#!/usr/bin/env bash
# `cmake --install` makes one program folder <prefix>/nubo-album with bin/,
# lib/, share/ (the two packs in share/vault/) and the marker; the release
# script packs it into archives whose one root is nubo-album/ and writes a
# manifest whose hashes and sizes are the archives' own, signed so that
# OpenSSL verifies it with the signing key's public half.
#   release_layout.sh <build folder>
set -euo pipefail
build="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix with space" >/dev/null
app="$work/prefix with space/nubo-album"
[[ -f "$app/.nubo-bundle" ]] || fail "no .nubo-bundle marker"
[[ -x "$app/bin/nubo-album" && -x "$app/bin/nubo-video-encoder" && -x "$app/bin/nubo-vision-helper" ]] || fail "programs missing: $(ls "$app/bin")"
[[ -d "$app/lib" && -d "$app/share/nubo-album" ]] || fail "lib/ or share/nubo-album/ missing"
[[ -f "$app/share/vault/previews.pvault" && -f "$app/share/vault/originals.pvault" ]] || fail "packs missing"
readelf -d "$app/bin/nubo-album" | grep -q 'RUNPATH.*\$ORIGIN/\.\./lib' || fail "nubo-album does not look in lib/"
[[ "$(ls -A "$work/prefix with space")" == "nubo-album" ]] || fail "the prefix holds more than the program folder"

openssl genpkey -algorithm ED25519 -out "$work/k.pem" 2>/dev/null
openssl pkey -in "$work/k.pem" -pubout -out "$work/pub.pem"
bash "$root/tools/make-release.sh" --build "$build" --out "$work/out" --origin "https://updates.example.test" \
  --notes "Test notes" --pub-date "2026-05-01T10:00:00Z" --sign-key "$work/k.pem" >/dev/null
full="$(ls "$work"/out/nubo-album-*-linux-*.tar.gz | grep -v -- '-app\.tar\.gz$')"
thin="$(ls "$work"/out/nubo-album-*-app.tar.gz)"
for archive in "$full" "$thin"; do
  roots="$(tar -tzf "$archive" | cut -d/ -f1 | sort -u)"
  [[ "$roots" == "nubo-album" ]] || fail "$(basename "$archive") has the roots: $roots"
done
full_list="$(tar -tzf "$full")"
thin_list="$(tar -tzf "$thin")"
grep -qx 'nubo-album/share/vault/previews.pvault' <<<"$full_list" || fail "the full package lacks the packs"
! grep -q '\.pvault$' <<<"$thin_list" || fail "the thin package carries packs"
grep -qx 'nubo-album/bin/nubo-album' <<<"$thin_list" || fail "the thin package lacks the program"

m="$work/out/manifest.json"
jq -e '.format == "nubo-album-ota-v1" and .product == "nubo-album" and .pubDate == "2026-05-01T10:00:00Z" and .notes == "Test notes"' "$m" >/dev/null ||
  fail "manifest: $(cat "$m")"
for kind in appPackage fullPackage; do
  file="$work/out/$(jq -r ".$kind.url" "$m" | sed 's|.*/||')"
  [[ "$(jq -r ".$kind.sha256" "$m")" == "$(sha256sum "$file" | cut -d' ' -f1)" ]] || fail "$kind sha256"
  [[ "$(jq -r ".$kind.size" "$m")" == "$(stat -c %s "$file")" ]] || fail "$kind size"
  jq -e --arg k "$kind" '.[$k].url | startswith("https://updates.example.test/v2/album/updates/linux-")' "$m" >/dev/null || fail "$kind url"
done
[[ "$(jq -r .vault.previewsSha256 "$m")" == "$(sha256sum "$app/share/vault/previews.pvault" | cut -d' ' -f1)" ]] || fail "previews hash"
jq -r .payload "$work/out/latest.json" | base64 -d >"$work/payload"
jq -r .signature "$work/out/latest.json" | base64 -d >"$work/sig"
cmp -s "$work/payload" "$m" || fail "the signed payload is not the manifest"
openssl pkeyutl -verify -pubin -inkey "$work/pub.pem" -rawin -in "$work/payload" -sigfile "$work/sig" >/dev/null ||
  fail "OpenSSL does not verify the signature"

# A build that embeds another key is never packaged.
sed "s|^NUBO_RELEASE_PUBLIC_KEY_FILE:FILEPATH=.*|NUBO_RELEASE_PUBLIC_KEY_FILE:FILEPATH=$work/other.hex|" "$build/CMakeCache.txt" >"$work/CMakeCache.txt"
mkdir -p "$work/fake-build" && cp "$work/CMakeCache.txt" "$work/fake-build/"
printf '%064d\n' 1 >"$work/other.hex"
if bash "$root/tools/make-release.sh" --build "$work/fake-build" --out "$work/out2" >/dev/null 2>&1; then fail "a build with a test key was packaged"; fi
echo "release layout: ok"
