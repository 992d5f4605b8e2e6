#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end test of ztd import --from: notebooks of other programs read into
# a new document or below a page, with their exit codes and reports.
set -u
ZTD="$1"
DATA="$2/import"
. "$(dirname "$0")/lib.sh"

N="$T/Umzug.ztd"
check "cherrytree as new document" 0 "$(run import "$N" --from cherrytree "$DATA/cherrytree/notizbuch.ctb" --new)"
check "report counts" "5 Seiten, 1 Dateien" "$(head -1 "$T/out")"
run ls "$N" >/dev/null
check "tree of the notebook" "$(printf 'Startseite\n  Kapitel A\n    Unterkapitel A.1\n  Skript\nZweite Wurzel')" "$(cat "$T/out")"
check "attached file" 0 "$(run get "$N" /Startseite notiz.txt -o "$T/notiz.txt")"
check "attached bytes" "Hallo Anhang" "$(cat "$T/notiz.txt")"

check "zim below a page" 0 "$(run import "$N" /Zweite%20Wurzel --from zim "$DATA/zim/Testbuch")"
run ls "$N" >/dev/null
check "zim tree" "$(printf 'Zweite Wurzel\n  Testbuch\n    Home\n    Projekte\n      Alpha\n        Beta\n      Gamma')" "$(sed -n '/^Zweite Wurzel/,$p' "$T/out")"
check "joplin archive" 0 "$(run import "$N" --from joplin "$DATA/joplin/testbuch.jex")"
check "markdown file" 0 "$(run import "$N" --from markdown "$DATA/markdown/testseite.pandoc.md")"
run ls "$N" >/dev/null
check "root pages after three imports" "$(printf 'Startseite\nZweite Wurzel\ntestbuch\ntestseite.pandoc')" "$(grep -v '^ ' "$T/out")"
run cat "$N" /Startseite >/dev/null
check "link in the imported text" 1 "$(grep -c 'HYPERLINK "zt:/Startseite/Kapitel+A"' "$T/out")"

cp "$N" "$T/vorher.ztd"
printf '<cherrytree><node name="x"' >"$T/kaputt.ctd"
check "damaged notebook" 2 "$(run import "$N" --from cherrytree "$T/kaputt.ctd")"
check "damaged message" 1 "$(grep -c 'ist beschädigt' "$T/err")"
cmp -s "$N" "$T/vorher.ztd"; check "document unchanged after a damaged notebook" 0 $?
check "unknown format" 1 "$(run import "$N" --from evernote "$T/x")"
check "unknown format message" 1 "$(grep -c "unbekanntes Format 'evernote'" "$T/err")"
check "source missing" 1 "$(run import "$N" --from zim)"
check "from with --dir" 1 "$(run import "$N" --from zim "$T" --dir "$T")"
check "missing page" 2 "$(run import "$N" /Fehlt --from zim "$DATA/zim/Testbuch")"
if command -v 7z >/dev/null; then
  check "protected notebook" 0 "$(ZT_PASSWORD=geheim run import "$T/g.ztd" --from cherrytree "$DATA/cherrytree/geheim.ctz" --new)"
  check "wrong password" 2 "$(ZT_PASSWORD=falsch run import "$T/h.ztd" --from cherrytree "$DATA/cherrytree/geheim.ctz" --new)"
  check "wrong password message" 1 "$(grep -c 'Passwort' "$T/err")"
fi
exit $((fails > 0))
