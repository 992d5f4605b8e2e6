#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end test of ztd export and import: directory trees, zip archives,
# the special directory and other documents, with their exit codes.
set -u
ZTD="$1"
. "$(dirname "$0")/lib.sh"

D="$T/Quelle.ztd"
run new "$D" >/dev/null
run add "$D" / "Projekte" >/dev/null
printf 'Hallo Welt\n' >"$T/t.txt"
run add "$D" /Projekte "Memo" --text-file "$T/t.txt" >/dev/null
run add "$D" / "a/b:c" >/dev/null
head -c 20000 /dev/urandom >"$T/blob.bin"
run attach "$D" /Projekte "$T/blob.bin" >/dev/null

check "export dir" 0 "$(run export "$D" --dir "$T/exp")"
check "export dir prints the main directory" "$T/exp/Quelle" "$(cat "$T/out")"
check "memo text file" "Hallo Welt" "$(cat "$T/exp/Quelle/Projekte/Memo.txt")"
cmp -s "$T/blob.bin" "$T/exp/Quelle/Projekte/blob.bin"; check "attached file bytes" 0 $?
check "sanitised title" 0 "$([ -f "$T/exp/Quelle/a-b-c.txt" ]; echo $?)"
check "export subtree rtf into a folder that holds something is asked about" 2 \
  "$(run export "$D" /Projekte --dir "$T/exp" --format rtf)"
check "the question" 1 "$(grep -c 'ist nicht leer' "$T/err")"
check "export subtree rtf" 0 "$(run export "$D" /Projekte --dir "$T/exp" --format rtf --yes)"
check "subtree directory" 0 "$([ -f "$T/exp/Projekte/Memo.rtf" ]; echo $?)"
check "export zip" 0 "$(run export "$D" --zip "$T/a.zip" --content 2)"
if command -v unzip >/dev/null; then
  unzip -tq "$T/a.zip" >/dev/null; check "unzip -t accepts the archive" 0 $?
fi
check "export page zip" 0 "$(run export "$D" /Projekte/Memo --page --zip "$T/m.zip")"
check "content 2 only for zip" 1 "$(run export "$D" --dir "$T/x" --content 2)"
check "unknown format" 1 "$(run export "$D" --zip "$T/x.zip" --format wri)"
check "two targets" 1 "$(run export "$D" --zip "$T/x.zip" --dir "$T/x")"
check "missing page" 2 "$(run export "$D" /Fehlt --zip "$T/x.zip")"
check "a missing target folder is made with its parents" 0 "$(run export "$D" --dir "$T/neu/tief")"
check "the main directory in it" 0 "$([ -f "$T/neu/tief/Quelle/Projekte/Memo.txt" ]; echo $?)"

# Exports of this program come back as the pages they were made from.
N="$T/Neu.ztd"
check "import zip as new document" 0 "$(run import "$N" --new --zip "$T/a.zip")"
run ls "$N" >/dev/null
check "tree of the imported zip" "$(printf 'Projekte\n  Memo\na/b:c')" "$(cat "$T/out")"
check "import zip into a page" 0 "$(run import "$N" /Projekte --zip "$T/m.zip")"
check "the page text file is the page's text again" "Hallo Welt" "$(run cat "$N" /Projekte/Memo --text >/dev/null; tr -d '\r' <"$T/out" | head -n 1)"
check "import directory" 0 "$(run import "$N" --dir "$T/exp/Projekte" --binary 3)"
check "import document" 0 "$(run import "$N" --ztd "$D")"
printf 'Erste Zeile\n' >"$T/Notiz.txt"
check "text files as a new document" 0 "$(run import "$T/t.ztd" --new --text "$T/Notiz.txt")"
check "the text file is its page" "Notiz.txt" "$(run ls "$T/t.ztd" >/dev/null; cat "$T/out")"
check "a request the format does not take: a usage error" 1 "$(run import "$T/t.ztd" /Notiz --new --text "$T/Notiz.txt")"
check "... that says what it does not take" 0 "$(grep -q 'nimmt diese Angabe nicht' "$T/err"; echo $?)"
run ls "$N" >/dev/null
check "pages after the imports" "$(printf 'Projekte\n  Memo\n  Memo\na/b:c\nProjekte\n  Memo\nQuelle.ztd\n  Projekte\n    Memo\n  a/b:c')" "$(cat "$T/out")"

printf 'PK\003\004 damaged' >"$T/bad.zip"
cp "$N" "$T/before.ztd"
check "damaged zip" 2 "$(run import "$N" --zip "$T/bad.zip")"
cmp -s "$N" "$T/before.ztd"; check "document unchanged after a failed import" 0 $?
check "zt-dir" 0 "$(run export "$D" --zt-dir "$T/special")"
check "special directory document" 0 "$([ -f "$T/special/Quelle/Quelle.ztd" ]; echo $?)"
check "special directory opens" 0 "$(run ls "$T/special/Quelle/Quelle.ztd")"

# Order: a folder comes in as a file manager shows it (digit runs as
# numbers, case ignored), and a document exported and imported back keeps
# the order of its tree.
for y in 2025 2023 2024; do
  mkdir -p "$T/Jahre/$y"
  printf 'Februar\n' >"$T/Jahre/$y/Februar $y.txt"
  printf 'Januar\n' >"$T/Jahre/$y/Januar $y.txt"
done
O="$T/Ordnung.ztd"
check "import dir in file manager order" 0 "$(run import "$O" --new --dir "$T/Jahre")"
run ls "$O" >/dev/null
check "years ascending, months by name" "$(printf 'Jahre\n  2023\n    Februar 2023.txt\n    Januar 2023.txt\n  2024\n    Februar 2024.txt\n    Januar 2024.txt\n  2025\n    Februar 2025.txt\n    Januar 2025.txt')" "$(cat "$T/out")"
K="$T/Kapitel.ztd"
run new "$K" >/dev/null
for t in "Kapitel 10" "Kapitel 2" "kapitel 1" "Zusatz" "Anhang"; do run add "$K" / "$t" >/dev/null; done
run add "$K" "/Kapitel 10" "Abschnitt" --text-file "$T/t.txt" >/dev/null
run ls "$K" >/dev/null; tree_before="$(cat "$T/out")"
for kind in dir zip; do
  target="$T/rund-$kind"; [ $kind = zip ] && target="$T/rund.zip"
  check "round trip $kind: export" 0 "$(run export "$K" --$kind "$target" --format rtf)"
  src="$(cat "$T/out")"
  check "round trip $kind: import" 0 "$(run import "$T/rund-$kind.ztd" --new --$kind "$src")"
  run ls "$T/rund-$kind.ztd" >/dev/null
  check "round trip $kind: the same tree in the same order" "$tree_before" "$(cat "$T/out")"
done
run cat "$T/rund-zip.ztd" "/Kapitel 10/Abschnitt" --text >/dev/null
check "round trip zip: the page text, not an attached file" "Hallo Welt" "$(tr -d '\r' <"$T/out" | head -n 1)"

# Targets: a failed export leaves no half-made folder and no archive.
printf 'x' >"$T/datei"
listing="$(ls -A "$T")"
check "export below a file fails" 2 "$(run export "$K" --dir "$T/datei/unter")"
check "zip below a file fails" 2 "$(run export "$K" --zip "$T/datei/a.zip")"
check "nothing left behind" "$listing" "$(ls -A "$T")"

# The special directory is a document in directory form: --dir says so.
check "special directory through --dir, not imported unasked" 2 "$(run import "$T/sp.ztd" --new --dir "$T/special/Quelle")"
check "it is named" 0 "$(grep -q 'ist ein ZT-Verzeichnis' "$T/err"; echo $?)"
check "special directory through --dir --yes" 0 "$(run import "$T/sp.ztd" --new --dir "$T/special/Quelle" --yes)"
run ls "$T/sp.ztd" >/dev/null
check "its pages, not its content files" "$(printf 'Quelle.ztd\n  Projekte\n    Memo\n  a/b:c')" "$(cat "$T/out")"

# Encodings: UTF-8 in, UTF-8 out by default, Windows-1252 when chosen.
printf 'Grüße aus Köln\n' >"$T/gruss.txt"
E="$T/Enc.ztd"
run new "$E" >/dev/null
check "import utf-8 text" 0 "$(run import "$E" --text "$T/gruss.txt")"
run cat "$E" /gruss.txt --text >/dev/null
check "utf-8 text read right" "Grüße aus Köln" "$(tr -d '\r' <"$T/out" | head -n 1)"
check "export text utf-8" 0 "$(run export "$E" --text "$T/u.txt")"
check "exported utf-8" "Grüße aus Köln" "$(tr -d '\r' <"$T/u.txt" | head -n 1)"
check "export text cp1252" 0 "$(run export "$E" --text "$T/w.txt" --encoding cp1252)"
check "exported cp1252" "Grüße aus Köln" "$(iconv -f CP1252 -t UTF-8 "$T/w.txt" | tr -d '\r' | head -n 1)"
check "unknown encoding" 1 "$(run export "$E" --text "$T/x.txt" --encoding latin9)"
printf '<html><body><p>Ein <b>fetter</b> Satz</p><table><tr><td>Z1</td></tr></table></body></html>' >"$T/seite.htm"
check "import an htm file" 0 "$(run import "$E" --text "$T/seite.htm")"
run cat "$E" /seite.htm >/dev/null
check "a formatted page, not its source" 0 "$(grep -q '\\trowd' "$T/out" && ! grep -q '<table' "$T/out"; echo $?)"
if command -v zip >/dev/null; then
  mkdir -p "$T/iz" && printf 'Ü\n' >"$T/iz/Übersicht.txt"
  (cd "$T/iz" && zip -q ../iz.zip Übersicht.txt)
  check "import an Info-ZIP archive" 0 "$(run import "$T/iz.ztd" --new --zip "$T/iz.zip")"
  check "umlaut name from Info-ZIP" 0 "$(run get "$T/iz.ztd" /iz.zip Übersicht.txt)"
  check "its bytes" "Ü" "$(cat "$T/out")"
fi

# The page list: a switch of its own, or any registered format by name.
check "csv of a subtree" 0 "$(run export "$D" /Projekte --csv "$T/seiten.csv")"
check "csv prints the file" "$T/seiten.csv" "$(cat "$T/out")"
check "csv header" "Pfad,Titel,Erstellt,Geändert,Textgröße,Dateien,Dateigröße" "$(head -n 1 "$T/seiten.csv" | tr -d '\r')"
check "csv rows" "$(printf '/Projekte,Projekte\n/Projekte/Memo,Memo')" "$(tail -n +2 "$T/seiten.csv" | cut -d, -f1-2)"
check "csv by name" 0 "$(run export "$D" --format csv "$T/alle.csv")"
check "every page listed" 4 "$(wc -l <"$T/alle.csv" | tr -d ' ')"
check "csv takes no options of others" 1 "$(run export "$D" --csv "$T/x.csv" --flat-out)"
check "unknown format by name" 1 "$(run export "$D" --format keins "$T/x.csv")"
check "markdown of a subtree" 0 "$(run export "$D" /Projekte --markdown "$T/md" --front-matter)"
check "markdown prints its folder" "$T/md/Projekte" "$(cat "$T/out")"
check "markdown page" "Hallo Welt" "$(tail -n 1 "$T/md/Projekte/Projekte/Memo.md")"
check "markdown attached file" 0 "$(cmp -s "$T/blob.bin" "$T/md/Projekte/Projekte.assets/blob.bin"; echo $?)"
check "markdown front matter" 'title: "Memo"' "$(sed -n 2p "$T/md/Projekte/Projekte/Memo.md")"
run --help >/dev/null
check "help lists the csv format" 0 "$(grep -q -- '--csv ZIEL.csv' "$T/out"; echo $?)"
check "help lists the markdown format" 0 "$(grep -q -- '--markdown ZIEL' "$T/out"; echo $?)"
exit $((fails > 0))
