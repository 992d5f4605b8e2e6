#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Large files up to the document's limits, what verify checks and what it
# cannot. Usage: ztd_limits.sh ZTD
ZTD="$1"
source "$(dirname "$0")/lib.sh"

# A file of 300 MiB of zeros from a zip of a few hundred KB: it stores,
# saves, reopens and verifies (its body is one chunk named again and again).
python3 - "$T/nullen.zip" "$T/gross.zip" <<'PY'
import sys, zipfile, struct
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('nullen.bin', 'w') as f:
        block = b'\0' * (1 << 20)
        for _ in range(300): f.write(block)
# A member that claims 2.2 GB (a size its 2.2 MB of deflated data could
# honestly give): beyond what a document holds.
import random
random.seed(1)
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('riesig.bin', bytes(random.getrandbits(8) for _ in range(2200000)))
b = bytearray(open(sys.argv[2], 'rb').read())
for sig, off in ((b'PK\x03\x04', 22), (b'PK\x01\x02', 24)):
    i = b.find(sig)
    b[i + off:i + off + 4] = struct.pack('<I', 2200000000)
open(sys.argv[2], 'wb').write(b)
PY
D="$T/klein.ztd"
run new "$D" >/dev/null
run add "$D" / Ziel >/dev/null
check "import of 300 MiB" 0 "$(run import "$D" /Ziel --zip "$T/nullen.zip")"
check "verify after the import" 0 "$(run verify "$D")"
check "size read back" 314572800 "$(run get "$D" /Ziel nullen.bin -o "$T/back.bin" >/dev/null; stat -c %s "$T/back.bin")"
cp "$D" "$T/vorher.ztd"
check "a member beyond the limit is refused" 2 "$(run import "$D" /Ziel --zip "$T/gross.zip")"
grep -q 'riesig.bin ist zu groß: ein Dokument kann höchstens 2047 MB aufnehmen.' "$T/err"
check "the message names the limit" 0 $?
cmp -s "$D" "$T/vorher.ztd"; check "the document is unchanged" 0 $?

# What the file's form has no checksum over, verify says; where the form has
# one, a flipped byte fails.
P="$T/plain.ztd"
run new "$D.2" >/dev/null
run add "$D.2" / Seite >/dev/null
run save "$D.2" "$P" --plain >/dev/null
python3 - "$P" "$T/plain-flip.ztd" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
i = b.rfind(b'Seite')
# After the title: method, stored length, CRC, length; then the creator and
# the modifier as prefixed strings.
j = i + len('Seite') + 16
j += 1 + b[j]
b[j + 1] ^= 0x20
open(sys.argv[2], 'wb').write(b)
PY
check "a page's modifier flipped in the plain form" 0 "$(run verify "$T/plain-flip.ztd")"
grep -q '^Nicht geprüft (ohne Prüfsumme in dieser Dateiform): .*Benutzer' "$T/out"
check "verify says the plain form's users are not checked" 0 $?

R="$T/rev.ztd"
cp "$D.2" "$R"
python3 - "$R" "$T/rev-ctime.ztd" "$T/rev-flip" <<'PY'
import sys
b = bytes(open(sys.argv[1], 'rb').read())
# The header: "ZT03", the marker, title, creator, modifier, then the creation time.
i = 4
for _ in range(4): i += 1 + b[i]
c = bytearray(b); c[i] ^= 0x01
open(sys.argv[2], 'wb').write(c)
start = b.find(b'ZT09') + 4
n = 0
for k in range(12):
    pos = start + (len(b) - start) * k // 12
    f = bytearray(b); f[pos] ^= 0x04
    open('%s-%d.ztd' % (sys.argv[3], k), 'wb').write(f)
PY
check "the document's creation time flipped in the revision form" 0 "$(run verify "$T/rev-ctime.ztd")"
grep -q '^Nicht geprüft (ohne Prüfsumme in dieser Dateiform): Kopfdaten' "$T/out"
check "verify says the header is not checked" 0 $?
for k in $(seq 0 11); do
  check "a flipped byte $k inside the container fails verify" 2 "$(run verify "$T/rev-flip-$k.ztd")"
done

if [ $fails -ne 0 ]; then echo "$fails checks failed"; exit 1; fi
echo "all ztd checks passed"
