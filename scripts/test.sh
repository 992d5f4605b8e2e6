#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test: the GoogleTest suites through CTest,
# the package checks, then each fuzz target briefly over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export CCACHE_BASEDIR="$PWD"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# The default preset builds the GUI too; its tests run on Qt's offscreen
# platform. ZT_PRESET=nogui builds the libraries and ztd alone.
PRESET="${ZT_PRESET:-default}"
cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET"
ctest --preset "$PRESET" -j2

# The Debian package: built with cpack and checked as the desktop and the
# shell will see it (lintian, desktop entry, AppStream, MIME type, man pages,
# completions, the unpacked programs' --version).
if [ "$PRESET" = default ] && [ "${ZT_SKIP_PACKAGE:-0}" != 1 ]; then
  bash scripts/package-check.sh build
fi

if [ "${ZT_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh "${ZT_FUZZ_SECONDS:-20}"
fi
