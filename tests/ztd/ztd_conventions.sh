#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The command-line conventions of ztd, as a table: --opt=value and --opt
# value, "--" ends the options, "-" as a file is standard input or output,
# help for one command, --version and --help, unknown options.
set -u
ZTD="$1"
. "$(dirname "$0")/lib.sh"

cd "$T" || exit 1 # a "-" taken as a name would land here, not in the source tree
D="$T/Notizen.ztd"
"$ZTD" new "$D" >/dev/null 2>&1
"$ZTD" add "$D" / "Projekte" >/dev/null 2>&1
printf 'Inhalt aus der Pipe\n' >"$T/in.txt"
printf 'Anhang' >"$T/anhang.txt"
"$ZTD" attach "$D" /Projekte "$T/anhang.txt" --as a.txt >/dev/null 2>&1

# Each row: description | expected exit | expected standard output (a grep
# pattern, "" for any) | the arguments (eval'd; $D and $T are known).
while IFS='|' read -r desc code pattern args; do
  [ -z "$desc" ] && continue
  eval "set -- $args"
  rc=$(run "$@" <"$T/in.txt")
  check "$desc: exit" "$code" "$rc"
  if [ -n "$pattern" ] && ! grep -q -- "$pattern" "$T/out"; then
    echo "FAIL: $desc: output does not match '$pattern'"; sed 's/^/  /' "$T/out" "$T/err" | head -5; fails=$((fails+1))
  fi
done <<'TABLE'
--version exits 0|0|^ztd [0-9]|--version
--help lists the commands|0|export|--help
help CMD prints that command|0|^ *cat |help cat
CMD --help prints that command|0|^ *cat |cat --help
help of an unknown command is an error|1||help nichts
unknown option is an error|1||ls "$D" --gibtsnicht
unknown command is an error|1||nichts "$D"
--opt value|0||add "$D" / "Zwei" --text-file "$T/in.txt"
--opt=value|0||add "$D" / "Drei" --text-file="$T/in.txt"
the text came through --opt=value|0|Inhalt aus der Pipe|cat "$D" /Drei --text
--text-file - reads standard input|0||add "$D" / "Vier" --text-file -
the page holds standard input|0|Inhalt aus der Pipe|cat "$D" /Vier --text
-- ends the options: a title starting with -|0||add "$D" / -- "-minus"
the page with a title starting with -|0|^-minus|ls "$D"
-- before a page path starting with -|0||rename "$D" -- /-minus "--doppelt"
a renamed title starting with --|0|^--doppelt|ls "$D"
get -o - writes to standard output|0|^Anhang|get "$D" /Projekte a.txt -o -
cat --html -o - writes to standard output|0|<HTML>|cat "$D" /Projekte --html -o -
an option missing its value|1||add "$D" / "Fünf" --text-file
a flag given a value|1||rm "$D" /Zwei --subtree=ja
attach - --as NAME reads standard input|0||attach "$D" /Projekte - --as b.txt
the file holds standard input|0|^Inhalt aus der Pipe|get "$D" /Projekte b.txt
attach - needs a name|1||attach "$D" /Projekte -
TABLE

if [ $fails -ne 0 ]; then echo "$fails checks failed"; exit 1; fi
echo "all ztd convention checks passed"
