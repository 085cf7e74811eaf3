#!/usr/bin/env bash
# Copies the display fonts from their Debian font packages into
# <resource folder>/vault-assets/fonts/ under the names the front end's
# display-font list uses, with each package's copyright file beside them in
# licenses/. The fonts are free-licensed (SIL Open Font License, BSD or MIT).
# Usage: copy_display_fonts.sh RESOURCE_DIR
set -euo pipefail
out="${1:?resource folder}/vault-assets/fonts"
mkdir -p "$out/licenses"

# package | file installed by the package | name under /vault-assets/fonts/
fonts=(
  "fonts-league-spartan|/usr/share/fonts/opentype/league-spartan/LeagueSpartan-Bold.otf|league-spartan-bold.otf"
  "fonts-3270|/usr/share/fonts/truetype/3270/3270-Regular.ttf|ibm-3270-regular.ttf"
  "fonts-quicksand|/usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf|quicksand-regular.ttf"
  "fonts-jetbrains-mono|/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf|jetbrains-mono-medium.ttf"
  "fonts-yrsa-rasa|/usr/share/fonts/truetype/fonts-yrsa-rasa/Yrsa-Italic.ttf|yrsa-italic.ttf"
  "fonts-yrsa-rasa|/usr/share/fonts/truetype/fonts-yrsa-rasa/Yrsa-Regular.ttf|yrsa-regular.ttf"
  "fonts-bebas-neue|/usr/share/fonts/opentype/bebas-neue/BebasNeue-Regular.otf|bebas-neue-regular.otf"
  "fonts-routed-gothic|/usr/share/fonts/truetype/routed-gothic/routed-gothic.ttf|routed-gothic-regular.ttf"
  "fonts-inter|/usr/share/fonts/opentype/inter/Inter-Medium.otf|inter-medium.otf"
  "fonts-comfortaa|/usr/share/fonts/truetype/comfortaa/Comfortaa-Regular.ttf|comfortaa-regular.ttf"
)

missing=0
for row in "${fonts[@]}"; do
  IFS='|' read -r package source name <<<"$row"
  if [[ ! -f "$source" ]]; then
    echo "display font $source is missing: install the Debian package $package (tools/debian-packages.txt)" >&2
    missing=1
    continue
  fi
  # a real file, never a link into the system folder
  cp --dereference "$source" "$out/$name"
  if [[ -f "/usr/share/doc/$package/copyright" ]]; then
    cp --dereference "/usr/share/doc/$package/copyright" "$out/licenses/$package.txt"
  fi
done
exit "$missing"
