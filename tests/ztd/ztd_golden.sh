#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The golden documents of tests/data/golden, one of each stored form, open
# with their tree, titles, texts, files and revisions as they were written.
set -u
ZTD="$1"
G="$(cd "$(dirname "$0")/../data/golden" && pwd)"
. "$(dirname "$0")/lib.sh"
export ZT_PASSWORD=geheim
memo_rtf='{\rtf1\ansi Hallo Gr\'"'"'fc\'"'"'dfe\par}'
tree=$'Projekte\n  Memo\nEnde'

for form in plain:plain compressed:revision encrypted:encrypted; do
  f="$G/${form%%:*}.ztd"
  name="${form%%:*}"
  key=()
  [ "$name" = encrypted ] && key=(--name anna)
  check "$name: info" 0 "$(run info "$f" --json "${key[@]}")"
  check "$name: header" '{"title":"golden","pages":3,"files":1,"form":"'"${form#*:}"'"}' \
    "$(python3 -c 'import json,sys; d=json.load(sys.stdin); print(json.dumps({k: d[k] for k in ("title","pages","files","form")}, separators=(",",":")))' <"$T/out")"
  check "$name: tree" "$tree" "$("$ZTD" ls "$f" "${key[@]}")"
  check "$name: stored text" "$memo_rtf" "$("$ZTD" cat "$f" /Projekte/Memo "${key[@]}")"
  check "$name: text" "Hallo Grüße" "$("$ZTD" cat "$f" /Projekte/Memo --text "${key[@]}")"
  check "$name: empty page" "" "$("$ZTD" cat "$f" /Ende --text "${key[@]}")"
  check "$name: file" "Anhang" "$("$ZTD" get "$f" /Projekte/Memo anhang.txt "${key[@]}")"
  check "$name: verify" 0 "$(run verify "$f" "${key[@]}")"
done

# The encrypted one shows nothing of itself without the password.
check "encrypted: no titles in the bytes" 0 "$(grep -c -a -e Projekte -e anhang "$G/encrypted.ztd")"
check "encrypted: wrong password refused" 1 "$([ "$(ZT_PASSWORD=falsch run ls "$G/encrypted.ztd" --name anna)" != 0 ] && echo 1)"
check "encrypted: nothing listed" "" "$(cat "$T/out")"

# Four revisions, each the document as it was saved then.
R="$G/revisions.ztd"
check "revisions: times" "1797182921 1797182922 1797182923 1797182924" \
  "$("$ZTD" history "$R" | awk '{print $3}' | tr '\n' ' ' | sed 's/ $//')"
check "revisions: newest" $'Umbenannt\nZweite' "$("$ZTD" ls "$R")"
check "revisions: text kept through the rename" "Erster Text" "$("$ZTD" cat "$R" /Umbenannt --text)"
expected=("" "Erste" "Umbenannt")
i=0
for t in 1797182921 1797182922 1797182923; do
  check "revision $t" 0 "$(run history "$R" show "$t" -o "$T/r$t.ztd")"
  check "revision $t: tree" "${expected[$i]}" "$("$ZTD" ls "$T/r$t.ztd")"
  i=$((i + 1))
done
check "revision 1797182922: text" "Erster Text" "$("$ZTD" cat "$T/r1797182922.ztd" /Erste --text)"

[ "$fails" = 0 ] && echo "ztd golden: all passed" || { echo "ztd golden: $fails failed"; exit 1; }
