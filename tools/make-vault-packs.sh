#!/usr/bin/env bash
# make-vault-packs.sh RESOURCE_FOLDER OUT_FOLDER
# Writes previews.pvault (the catalog's preview pictures) and originals.pvault
# (the full-size pictures and the rest of vault-assets) as deterministic tar
# files: names sorted, times, owners and modes fixed. A missing folder gives an
# empty pack, which is still a valid one.
set -euo pipefail
resources="$1"
out="$2"
mkdir -p "$out"
assets="$resources/vault-assets"
pack() {  # pack NAME TAR-ARGS...
  local name="$1"; shift
  local tmp="$out/.$name.tmp"
  tar --create --format=ustar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
    --mode='u=rwX,go=rX' --file "$tmp" "$@"
  mv -f "$tmp" "$out/$name"
}
empty="$(mktemp -d)"
trap 'rmdir "$empty"' EXIT
if [[ -d "$assets/overlays-preview" ]]; then
  pack previews.pvault -C "$assets" overlays-preview
else
  pack previews.pvault -C "$empty" .
fi
if [[ -d "$assets" ]]; then
  pack originals.pvault -C "$assets" --exclude=./overlays-preview .
else
  pack originals.pvault -C "$empty" .
fi
