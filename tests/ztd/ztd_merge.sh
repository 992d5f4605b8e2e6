#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end test of documents changed by more than one program: "ztd merge"
# of a synchronisation service's conflict copy (a conflict: exit 3, both
# texts kept), a pair without common revision, two ztd on one document at the
# same moment, and a ztd command that finds its file replaced by a program
# that does not lock (an encrypted document: the other file is read with the
# same credentials).
set -u
ZTD="$1"
. "$(dirname "$0")/lib.sh"

D="$T/Notizen.ztd"
C="$T/Notizen.sync-conflict-20261213-1254.ztd"
printf 'Anfang des Textes\n' >"$T/text.txt"
check "new" 0 "$(run new "$D")"
check "add shared" 0 "$(run add "$D" / "Gemeinsam" --text-file "$T/text.txt")"
check "add second" 0 "$(run add "$D" / "Zweite" --text-file "$T/text.txt")"
cp "$D" "$C"
# Both machines changed the document: a page each, and the same page's text.
check "add here" 0 "$(run add "$D" / "Hier")"
check "add there" 0 "$(run add "$C" /Zweite "Dort")"
check "change here" 0 "$(run replace "$D" Anfang "Hiesiger" /Gemeinsam --page --texts)"
check "change there" 0 "$(run replace "$C" Anfang "Dortiger" /Gemeinsam --page --texts)"
check "rename there" 0 "$(run rename "$C" /Zweite "Zweite Seite")"
cp "$D" "$T/before.ztd"

check "dry run: conflicts" 3 "$(run merge "$D" "$C" --dry-run)"
cmp -s "$D" "$T/before.ztd"; check "dry run writes nothing" 0 $?
grep -q "Neue Seite: /Zweite Seite/Dort" "$T/out"; check "dry run tells the new page" 0 $?

check "merge into another file" 3 "$(run merge "$D" "$C" -o "$T/out.ztd")"
cmp -s "$D" "$T/before.ztd"; check "-o leaves the document" 0 $?
check "merge" 3 "$(run merge "$D" "$C")"
grep -q "zusammengeführt" "$T/out"; check "merge says what it merged" 0 $?
grep -q "Konflikte, als Kopie behalten:" "$T/out"; check "merge lists the conflicts" 0 $?
run ls "$D" >/dev/null
check "merged tree" "Gemeinsam|Gemeinsam (Konflikt)|Zweite Seite|  Dort|Hier" \
  "$(sed 's/ (Konflikt [^)]*)/ (Konflikt)/' "$T/out" | paste -sd'|')"
run cat "$D" /Gemeinsam --text >/dev/null
check "our text" "Hiesiger des Textes" "$(head -n1 "$T/out")"
copy="$("$ZTD" ls "$D" --json | grep -o '"path":"/Gemeinsam+%28Konflikt[^"]*"' | cut -d'"' -f4)"
run cat "$D" "$copy" --text >/dev/null
check "their text in the copy" "Dortiger des Textes" "$(head -n1 "$T/out")"
ours="$("$ZTD" history "$D" | wc -l)"; theirs="$("$ZTD" history "$C" | wc -l)"
check "both histories and the merge" yes "$([ "$ours" -gt "$theirs" ] && echo yes || echo no)"
check "-o result lists the same pages" "$("$ZTD" ls "$D")" "$("$ZTD" ls "$T/out.ztd")"

# Merging it again brings nothing new and no conflict.
check "merge again" 0 "$(run merge "$D" "$C")"
check "nothing twice" "$("$ZTD" ls "$T/out.ztd")" "$("$ZTD" ls "$D")"

# A document with no common revision: refused, with the way to merge.
F="$T/Fremd.ztd"
check "unrelated" 0 "$(run new "$T/f0.ztd")"
check "unrelated page" 0 "$(run add "$T/f0.ztd" / "Fremde Seite")"
check "unrelated, without history" 0 "$(run save "$T/f0.ztd" "$F" --plain)"
check "no common revision" 2 "$(run merge "$D" "$F")"
grep -q -- "keine gemeinsame Version.*--no-base" "$T/err"; check "says how to merge" 0 $?
check "two ways" 0 "$(run merge "$D" "$F" --no-base)"
"$ZTD" ls "$D" | grep -qx "Fremde Seite"; check "two-way merge took the page" 0 $?
check "unreadable other" 2 "$(run merge "$D" "$T/fehlt.ztd")"

# Two ztd on one document at the same moment wait for each other: 50 times
# two pages, 100 pages at the end.
P="$T/Parallel.ztd"
check "parallel new" 0 "$(run new "$P")"
: >"$T/e1"; : >"$T/e2"
bad=0
for i in $(seq 1 50); do
  "$ZTD" add "$P" / "Links $i" >/dev/null 2>>"$T/e1" & p1=$!
  "$ZTD" add "$P" / "Rechts $i" >/dev/null 2>>"$T/e2" & p2=$!
  wait $p1 || bad=$((bad+1))
  wait $p2 || bad=$((bad+1))
done
check "every parallel add succeeded" 0 "$bad"
check "100 pages" 100 "$("$ZTD" ls "$P" | wc -l)"
check "no merge was needed" "" "$(cat "$T/e1" "$T/e2")"

# A ztd command whose file a program without lock replaces while it runs
# (here: while ztd waits for the password) merges as the program does.
E="$T/Geheim.ztd"
check "encrypted new" 0 "$(run new "$E")"
check "encrypted page" 0 "$(run add "$E" / "Vorher")"
check "encrypt" 0 "$(ZT_PASSWORD=geheim run encrypt "$E" --name anna)"
cp "$E" "$T/other.ztd"
check "other program's change" 0 "$(ZT_PASSWORD=geheim run add "$T/other.ztd" / "Von draußen" --name anna)"
python3 - "$ZTD" "$E" "$T/other.ztd" >"$T/pty.out" 2>&1 <<'PY'
import os, pty, select, shutil, sys
ztd, doc, other = sys.argv[1:4]
pid, fd = pty.fork()
if pid == 0:
    os.environ.pop('ZT_PASSWORD', None)
    os.execv(ztd, [ztd, 'add', doc, '/', 'Von ztd', '--name', 'anna'])
seen = b''
def wait_for(text):
    global seen
    while text not in seen:
        ready, _, _ = select.select([fd], [], [], 120)
        if not ready:
            sys.exit('timeout waiting for %r' % text)
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            chunk = b''
        if not chunk:
            sys.exit('ended before %r: %r' % (text, seen))
        seen += chunk
    at = seen.index(text) + len(text)
    print(seen[:at].decode(errors='replace'), end='')
    seen = seen[at:]
wait_for(b'Passwort: ')
# The program without lock: a new file takes the document's name.
shutil.copy(other, doc + '.neu')
os.rename(doc + '.neu', doc)
os.write(fd, b'geheim\n')
wait_for(b'Passwort: ')  # the merge reads the other file
os.write(fd, b'geheim\n')
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
print(seen.decode(errors='replace'))
_, status = os.waitpid(pid, 0)
print('exit', os.waitstatus_to_exitcode(status))
PY
check "ztd under a replaced file" "exit 0" "$(tail -n1 "$T/pty.out")"
grep -q "Neue Seite: /Von draußen" "$T/pty.out"; check "it told what it merged" 0 $?
check "both pages" "$(printf 'Vorher\nVon draußen\nVon ztd')" "$(ZT_PASSWORD=geheim "$ZTD" ls "$E" --name anna)"
check "still encrypted" 2 "$(run ls "$E")"

[ "$fails" -eq 0 ] && echo "ztd merge: all passed" || echo "ztd merge: $fails failed"
exit $((fails > 0))
