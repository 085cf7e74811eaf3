#!/usr/bin/env bash
# make-release.sh: the release archives and the update manifest of a build.
#
#   tools/make-release.sh [--build DIR] [--out DIR] [--origin URL] [--notes TEXT]
#                         [--pub-date DATE] [--sign-key KEY.pem]
#
# Installs the build into a stage (cmake --install) and writes to OUT:
#   nubo-album-<version>-<target>.tar.gz       the whole program folder (full package)
#   nubo-album-<version>-<target>-app.tar.gz   the same without the two resource packs (thin package)
#   manifest.json                              the manifest payload (format nubo-album-ota-v1)
#   latest.json                                with --sign-key: the signed envelope
#                                              {"payload", "signature"} to publish as
#                                              <origin>/v2/album/updates/<target>/latest.json
# Each archive has the one root folder "nubo-album". The signing key is the
# private half of the release key (Ed25519, PEM); it never enters the
# repository. A build whose embedded key is not the repository's release key
# is refused, so a test key never ships.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
out="$root/release"
origin="https://account.nubo-album.app"
notes=""
pub_date="$(date -u +%Y-%m-%dT%H:%M:%SZ)"
sign_key=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --origin) origin="$2"; shift 2 ;;
    --notes) notes="$2"; shift 2 ;;
    --pub-date) pub_date="$2"; shift 2 ;;
    --sign-key) sign_key="$2"; shift 2 ;;
    *) echo "make-release.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

cache="$build/CMakeCache.txt"
[[ -f "$cache" ]] || { echo "make-release.sh: no build in $build" >&2; exit 2; }
key_file="$(sed -n 's/^NUBO_RELEASE_PUBLIC_KEY_FILE:[A-Z]*=//p' "$cache")"
if ! cmp -s <(tr -d ' \n' <"$key_file") <(tr -d ' \n' <"$root/src/release_trust/release-public-key.hex"); then
  echo "make-release.sh: the build embeds $key_file, not the release key; refusing to package it" >&2
  exit 1
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$cache")"
case "$(uname -m)" in
  aarch64) target="linux-aarch64" ;;
  *) target="linux-x86_64" ;;
esac

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null
[[ -f "$stage/nubo-album/.nubo-bundle" && -x "$stage/nubo-album/bin/nubo-album" ]] || {
  echo "make-release.sh: the installed folder lacks bin/nubo-album or .nubo-bundle" >&2; exit 1; }

mkdir -p "$out"
full="nubo-album-$version-$target.tar.gz"
thin="nubo-album-$version-$target-app.tar.gz"
tar_opts=(--sort=name --owner=0 --group=0 --numeric-owner --mtime=@"${SOURCE_DATE_EPOCH:-0}")
tar "${tar_opts[@]}" -czf "$out/$full" -C "$stage" nubo-album
tar "${tar_opts[@]}" --exclude='nubo-album/share/vault/*.pvault' -czf "$out/$thin" -C "$stage" nubo-album

base="$origin/v2/album/updates/"
package() {  # package FILE
  jq -n --arg url "$base$target/$1" --arg sha "$(sha256sum "$out/$1" | cut -d' ' -f1)" \
    --argjson size "$(stat -c %s "$out/$1")" '{url: $url, sha256: $sha, size: $size}'
}
jq -n --arg version "$version" --arg pubDate "$pub_date" --arg notes "$notes" --arg target "$target" \
  --arg previews "$(sha256sum "$stage/nubo-album/share/vault/previews.pvault" | cut -d' ' -f1)" \
  --arg originals "$(sha256sum "$stage/nubo-album/share/vault/originals.pvault" | cut -d' ' -f1)" \
  --argjson app "$(package "$thin")" --argjson full "$(package "$full")" \
  '{format: "nubo-album-ota-v1", product: "nubo-album", version: $version, pubDate: $pubDate, notes: $notes,
    target: $target, vault: {previewsSha256: $previews, originalsSha256: $originals},
    appPackage: $app, fullPackage: $full}' >"$out/manifest.json"

if [[ -n "$sign_key" ]]; then
  openssl pkeyutl -sign -inkey "$sign_key" -rawin -in "$out/manifest.json" -out "$stage/signature.bin"
  jq -n --arg p "$(base64 -w0 "$out/manifest.json")" --arg s "$(base64 -w0 "$stage/signature.bin")" \
    '{payload: $p, signature: $s}' >"$out/latest.json"
fi
echo "$out/$full"
echo "$out/$thin"
echo "$out/manifest.json"
[[ -z "$sign_key" ]] || echo "$out/latest.json"
