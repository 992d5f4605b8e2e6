#!/usr/bin/python3
# Joplin is not in Debian: this JEX export is written by hand from Joplin's
# documented export format. Each item is "<id>.md": the title, a blank line,
# the body, a blank line and "key: value" properties ending with "type_"
# (1 note, 2 notebook, 4 resource, 5 tag, 6 note-tag link); resource files lie
# in "resources/<id>.<ext>". The same items are the RAW export in raw/, and
# packed as a tar (what a JEX file is) into testbuch.jex:
#   /usr/bin/python3 make_jex.py
import base64, os, shutil, struct, tarfile, zlib

def png(w, h, color):
    raw = b''.join(b'\x00' + bytes(color) * w for _ in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

NB1 = '1' * 32
NB2 = '2' * 32
N1 = 'a' * 32
N2 = 'b' * 32
N3 = 'c' * 32
R1 = 'd' * 32
R2 = 'e' * 32
T1 = 'f' * 32
NT1 = '0123456789abcdef0123456789abcdef'

def item(title, body, props):
    text = title + '\n\n'
    if body is not None:
        text += body + '\n\n'
    text += '\n'.join(f'{k}: {v}' for k, v in props)
    return text

def times(c, u):
    return [('created_time', c), ('updated_time', u), ('user_created_time', c), ('user_updated_time', u)]

items = {
    NB1: item('Reisen', None, [('id', NB1), ('parent_id', '')] + times('2023-01-02T10:00:00.000Z', '2023-01-03T10:00:00.000Z') + [('encryption_applied', '0'), ('type_', '2')]),
    NB2: item('Italien', None, [('id', NB2), ('parent_id', NB1)] + times('2023-01-04T10:00:00.000Z', '2023-01-04T11:00:00.000Z') + [('encryption_applied', '0'), ('type_', '2')]),
    N1: item('Packliste', '# Packliste\n\n- [x] Pass\n- [ ] Sonnencreme\n\nSiehe [Rom](:/%s) und das Bild:\n\n![Karte](:/%s)\n\nDer [Fahrplan](:/%s) als PDF.' % (N2, R1, R2),
             [('id', N1), ('parent_id', NB1)] + times('2023-02-01T08:30:00.000Z', '2023-02-02T09:45:00.000Z') +
             [('is_conflict', '0'), ('latitude', '0.00000000'), ('longitude', '0.00000000'), ('altitude', '0.0000'), ('author', 'Anna'),
              ('source_url', ''), ('is_todo', '0'), ('todo_due', '0'), ('todo_completed', '0'), ('source', 'joplin-desktop'),
              ('source_application', 'net.cozic.joplin-desktop'), ('application_data', ''), ('order', '0'),
              ('encryption_cipher_text', ''), ('encryption_applied', '0'), ('markup_language', '1'), ('is_shared', '0'), ('type_', '1')]),
    N2: item('Rom', 'Das **Kolosseum** und *Forum Romanum*.\n\n| Tag | Ort |\n|-----|-----|\n| 1 | Forum |\n| 2 | Vatikan |',
             [('id', N2), ('parent_id', NB2)] + times('2023-03-01T12:00:00.000Z', '2023-03-05T12:00:00.000Z') +
             [('is_todo', '0'), ('encryption_applied', '0'), ('markup_language', '1'), ('type_', '1')]),
    N3: item('Koffer kaufen', 'Bis Freitag.',
             [('id', N3), ('parent_id', NB1)] + times('2023-04-01T12:00:00.000Z', '2023-04-01T12:30:00.000Z') +
             [('is_todo', '1'), ('todo_completed', '1680350000000'), ('encryption_applied', '0'), ('markup_language', '1'), ('type_', '1')]),
    R1: item('karte.png', None, [('id', R1), ('mime', 'image/png'), ('filename', ''), ('file_extension', 'png')] +
             times('2023-02-01T08:00:00.000Z', '2023-02-01T08:00:00.000Z') + [('size', '0'), ('encryption_applied', '0'), ('type_', '4')]),
    R2: item('fahrplan.pdf', None, [('id', R2), ('mime', 'application/pdf'), ('filename', 'fahrplan.pdf'), ('file_extension', 'pdf')] +
             times('2023-02-01T08:00:00.000Z', '2023-02-01T08:00:00.000Z') + [('size', '0'), ('encryption_applied', '0'), ('type_', '4')]),
    T1: item('urlaub', None, [('id', T1)] + times('2023-02-01T08:00:00.000Z', '2023-02-01T08:00:00.000Z') + [('encryption_applied', '0'), ('type_', '5')]),
    NT1: item('', None, [('id', NT1), ('note_id', N1), ('tag_id', T1)] + times('2023-02-01T08:00:00.000Z', '2023-02-01T08:00:00.000Z') + [('type_', '6')]),
}
resources = {R1 + '.png': png(6, 4, (10, 160, 60)), R2 + '.pdf': b'%PDF-1.4\n% Fahrplan\n%%EOF\n'}

here = os.path.dirname(os.path.abspath(__file__))
raw = os.path.join(here, 'raw')
shutil.rmtree(raw, ignore_errors=True)
os.makedirs(os.path.join(raw, 'resources'))
for i, text in items.items():
    open(os.path.join(raw, i + '.md'), 'w').write(text)
for name, data in resources.items():
    open(os.path.join(raw, 'resources', name), 'wb').write(data)
with tarfile.open(os.path.join(here, 'testbuch.jex'), 'w', format=tarfile.USTAR_FORMAT) as t:
    for name in sorted(os.listdir(raw)):
        if name.endswith('.md'):
            info = t.gettarinfo(os.path.join(raw, name), arcname=name)
            info.mtime = 1700000000; info.uid = info.gid = 0; info.uname = info.gname = ''
            t.addfile(info, open(os.path.join(raw, name), 'rb'))
    for name in sorted(os.listdir(os.path.join(raw, 'resources'))):
        info = t.gettarinfo(os.path.join(raw, 'resources', name), arcname='resources/' + name)
        info.mtime = 1700000000; info.uid = info.gid = 0; info.uname = info.gname = ''
        t.addfile(info, open(os.path.join(raw, 'resources', name), 'rb'))
print('ok')
