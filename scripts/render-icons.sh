#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the program's icon data/icons/org.zettrix.Zettrix.svg into the PNG
# sizes of the hicolor theme (data/icons/hicolor/NxN/apps/). The PNGs are
# checked in; run this after changing the SVG. Needs rsvg-convert
# (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
svg=data/icons/org.zettrix.Zettrix.svg
for n in 16 22 24 32 48 64 128 256; do
    dir=data/icons/hicolor/${n}x${n}/apps
    mkdir -p "$dir"
    rsvg-convert -w "$n" -h "$n" "$svg" -o "$dir/org.zettrix.Zettrix.png"
done
echo "icons: rendered into data/icons/hicolor"
