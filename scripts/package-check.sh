#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a configured build directory and checks what
# the desktop and the shell will see: lintian (no errors), the desktop entry,
# the AppStream metadata, the MIME type, the man pages (no warnings), the bash
# and zsh completions, and the unpacked programs' --version.
#
#   scripts/package-check.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SRC=$PWD
fail=0
step() { echo "package-check: $*"; }
bad() { echo "package-check: FAILED: $*" >&2; fail=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sources of the desktop data, before anything is built.
step "desktop entry"
desktop-file-validate data/org.zettrix.Zettrix.desktop || bad "desktop-file-validate"
step "AppStream metadata"
appstreamcli validate --no-net --explain data/org.zettrix.Zettrix.metainfo.xml >"$work/as.log" 2>&1 ||
    { cat "$work/as.log"; bad "appstreamcli validate"; }
version=$(sed -n 's/^project(Zettrix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -q "<release version=\"$version\"" data/org.zettrix.Zettrix.metainfo.xml ||
    bad "the metainfo has no release $version"
grep -q "^## \[$version\]" CHANGELOG.md || bad "CHANGELOG.md has no section for $version"
step "MIME type"
mkdir -p "$work/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml data/zettrix-mime.xml "$work/mime/packages/"
if ! update-mime-database -V "$work/mime" >"$work/mime.log" 2>&1 || grep -qiE "error|warning" "$work/mime.log"; then
    cat "$work/mime.log"; bad "update-mime-database"
fi
grep -q "application/x-zettrix:\*\.ztd" "$work/mime/globs2" || bad "the glob *.ztd is not in the MIME database"
grep -aq "ZT0" "$work/mime/magic" || bad "the magic ZT0 is not in the MIME database"

step "completions"
bash -c "source data/completions/ztd.bash && complete -p ztd" >/dev/null || bad "bash completion does not load"
if command -v zsh >/dev/null; then
    zsh -n data/completions/_ztd || bad "zsh completion"
fi

step "cpack -G DEB"
(cd "$BUILD" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; bad "cpack"; exit 1; }
deb=$(ls -t "$BUILD"/zettrix_*.deb | head -n 1)
step "$(basename "$deb"): $(du -h "$deb" | cut -f1)"
dpkg-deb --field "$deb" Package Version Section Depends | sed 's/^/  /'
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || bad "Depends lacks the Qt libraries"

step "lintian"
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; bad "lintian reports errors"; }
sed 's/^/  /' "$work/lintian.log"

step "unpacked programs"
dpkg-deb -x "$deb" "$work/root"
for prog in zettrix ztd zettrix-server; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$work/root/usr/bin/$prog" --version 2>&1) ||
        { echo "$out"; bad "$prog --version"; continue; }
    echo "  $out"
    [[ $out == *"$version"* ]] || bad "$prog --version does not show $version"
done
for f in usr/share/applications/org.zettrix.Zettrix.desktop usr/share/metainfo/org.zettrix.Zettrix.metainfo.xml \
         usr/share/mime/packages/zettrix.xml usr/share/icons/hicolor/scalable/apps/org.zettrix.Zettrix.svg \
         usr/share/icons/hicolor/256x256/apps/org.zettrix.Zettrix.png usr/share/dbus-1/services/org.zettrix.Zettrix.service \
         usr/share/bash-completion/completions/ztd usr/share/zsh/vendor-completions/_ztd \
         usr/share/doc/zettrix/copyright usr/share/doc/zettrix/changelog.gz usr/share/doc/zettrix/manual/index.html; do
    [ -f "$work/root/$f" ] || bad "the package lacks /$f"
done
grep -q "^Exec=/usr/bin/zettrix -automation$" "$work/root/usr/share/dbus-1/services/org.zettrix.Zettrix.service" 2>/dev/null ||
    bad "the D-Bus service does not start /usr/bin/zettrix"

step "man pages"
for page in "$work"/root/usr/share/man/man*/*.gz; do
    MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$work/man.log"
    if [ -s "$work/man.log" ]; then cat "$work/man.log"; bad "man -l $(basename "$page")"; fi
done

if [ $fail = 0 ]; then step "all checks passed"; fi
exit $fail
