#!/usr/bin/python3
# Writes the Zim test notebook with Zim's own library (Debian package "zim"):
# Zim parses the wiki text given here and writes every page file, the
# notebook.zim and the attachment folders itself.
#   /usr/bin/python3 make_notebook.py OUTDIR
import os, shutil, sys, zlib, struct
from zim.newfs import LocalFolder
from zim.notebook import init_notebook, Notebook, Path

out = sys.argv[1]
if os.path.exists(out):
    shutil.rmtree(out)
os.makedirs(out)
init_notebook(LocalFolder(out), name='Testbuch')
nb = Notebook.new_from_dir(LocalFolder(out))

def png(w, h, color):
    raw = b''.join(b'\x00' + bytes(color) * w for _ in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

pages = {
    'Home': '''====== Home ======

Ein Absatz mit **fett**, //kursiv//, __markiert__, ~~durchgestrichen~~ und ''wörtlich''.
Hoch^{2} und tief_{i}.

===== Listen =====
* eins
* zwei
	* zwei-a

1. erstens
2. zweitens

[ ] offen
[*] erledigt
[x] verworfen

===== Links =====
[[Projekte:Alpha]] und [[Projekte:Alpha|Alpha mit Text]], [[:Projekte]], [[https://example.org/|Web]],
[[./notiz.txt]] und ein Bild:
{{./bild.png}}

===== Code =====
\'\'\'
def f(x):
    return x * 2
\'\'\'

@etikett
''',
    'Projekte': '''====== Projekte ======
Die Übersicht.
''',
    'Projekte:Alpha': '''====== Alpha ======
Zurück zu [[Home]] oder [[+Beta]].
''',
    'Projekte:Alpha:Beta': '''====== Beta ======
Tief unten. Geschwister: [[Gamma]]
''',
    'Projekte:Gamma': '''====== Gamma ======
Text.
''',
}
for name, text in pages.items():
    page = nb.get_page(Path(name))
    page.parse('wiki', text.replace("\\'", "'"))
    nb.store_page(page)

att = nb.get_attachments_dir(Path('Home'))
att.touch()
att.file('bild.png').write_binary(png(8, 6, (30, 120, 200)))
att.file('notiz.txt').write('Hallo Anhang\n')
print('ok')
