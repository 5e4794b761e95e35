#!/usr/bin/env python3
"""Reads and writes console memory-card images from the format tables alone.

check IMAGE          prints key=value lines (checksums, counters, free counts, files)
build IMAGE SPEC     writes a 16 MiB image holding the files of a JSON spec
gci IMAGE NAME OUT   writes one file of IMAGE as a GCI file
entry GCI            prints the directory entry of a GCI file and its size check
"""
import hashlib
import json
import struct
import sys

B = 8192


def csum(data):
    s = inv = 0
    for (w,) in struct.iter_unpack('>H', data):
        s = (s + w) & 0xFFFF
        inv = (inv + (w ^ 0xFFFF)) & 0xFFFF
    return (0 if s == 0xFFFF else s, 0 if inv == 0xFFFF else inv)


def u16(b, o):
    return struct.unpack_from('>H', b, o)[0]


def u32(b, o):
    return struct.unpack_from('>I', b, o)[0]


def pattern(seed, n):
    return bytes(((seed + j * 7 + j // B) & 0xFF) for j in range(n))


def entries(d):
    for i in range(127):
        e = d[64 * i:64 * i + 64]
        if e[0] != 0xFF:
            yield i, e


def chain_of(t, first, nblocks):
    out, b = [], first
    while 5 <= b < nblocks and len(out) < nblocks:
        out.append(b)
        nb = u16(t, 2 * b)
        if nb == 0xFFFF:
            break
        b = nb
    return out


def check(path):
    img = open(path, 'rb').read()
    hdr = img[0:B]
    mb = u16(hdr, 0x22)
    n = mb * 16
    serial = 0
    for k in range(4):
        serial ^= struct.unpack_from('>Q', hdr, 8 * k)[0]
    out = {'bytes': len(img), 'megabits': mb, 'encoding': u16(hdr, 0x24), 'serial': serial,
           'header_ok': csum(hdr[0:0x1FC]) == (u16(hdr, 0x1FC), u16(hdr, 0x1FE)),
           'counter_bias': u32(hdr, 0x14), 'dirs': [], 'tables': []}
    for k in range(2):
        d = img[B * (1 + k):B * (2 + k)]
        out['dirs'].append({'ok': csum(d[0:0x1FFC]) == (u16(d, 0x1FFC), u16(d, 0x1FFE)), 'counter': u16(d, 0x1FFA)})
        t = img[B * (3 + k):B * (4 + k)]
        used = sum(1 for b in range(5, n) if u16(t, 2 * b) != 0)
        out['tables'].append({'ok': csum(t[4:]) == (u16(t, 0), u16(t, 2)), 'counter': u16(t, 4),
                              'free': u16(t, 6), 'last': u16(t, 8), 'used': used})
    cd = 1 if out['dirs'][1]['counter'] >= out['dirs'][0]['counter'] else 0
    ct = 1 if out['tables'][1]['counter'] >= out['tables'][0]['counter'] else 0
    out['current_dir'], out['current_table'] = cd, ct
    d = img[B * (1 + cd):B * (2 + cd)]
    t = img[B * (3 + ct):B * (4 + ct)]
    files = []
    for i, e in entries(d):
        chain = chain_of(t, u16(e, 0x36), n)
        data = b''.join(img[b * B:(b + 1) * B] for b in chain)
        files.append({'index': i, 'game': e[0:4].decode('latin-1'), 'maker': e[4:6].decode('latin-1'),
                      'name': e[8:40].split(b'\0')[0].decode('latin-1'), 'banner': e[7],
                      'time': u32(e, 0x28), 'icon_addr': u32(e, 0x2C), 'icon_formats': u16(e, 0x30),
                      'icon_speeds': u16(e, 0x32), 'permissions': e[0x34], 'first': u16(e, 0x36),
                      'count': u16(e, 0x38), 'comment_addr': u32(e, 0x3C), 'chain': chain,
                      'sha1': hashlib.sha1(data).hexdigest()})
    out['files'] = files
    out['free_entries'] = 127 - len(files)
    flat(out, '')


def flat(v, key):
    # One "key=value" line per value, easy to read from any language.
    if isinstance(v, dict):
        for k, x in v.items():
            flat(x, key + '.' + k if key else k)
    elif isinstance(v, list) and (not v or isinstance(v[0], (dict, list))):
        print('%s.count=%d' % (key, len(v)))
        for i, x in enumerate(v):
            flat(x, '%s.%d' % (key, i))
    elif isinstance(v, list):
        print('%s=%s' % (key, ','.join(str(x) for x in v)))
    elif isinstance(v, bool):
        print('%s=%d' % (key, int(v)))
    else:
        print('%s=%s' % (key, v))


def build(path, spec_path):
    spec = json.load(open(spec_path))
    mb = spec.get('megabits', 128)
    n = mb * 16
    img = bytearray(b'\xff' * (n * B))
    hdr = bytearray(b'\xff' * B)
    hdr[0:12] = bytes(range(0x40, 0x4C))
    struct.pack_into('>QIIIHHH', hdr, 0x0C, 12345678, 0xFFFFFF40, 0, 0, 0, mb, 0)
    struct.pack_into('>HH', hdr, 0x1FC, *csum(hdr[0:0x1FC]))
    img[0:B] = hdr
    d = bytearray(b'\xff' * B)
    t = bytearray(B)
    used = 0
    last = 4
    for i, f in enumerate(spec['files']):
        e = bytearray(64)
        e[0:4] = f['game'].encode()
        e[4:6] = f['maker'].encode()
        e[7] = f.get('banner', 0)
        name = f['name'].encode()
        e[8:8 + len(name)] = name
        chain = f['chain']
        struct.pack_into('>IIHHBBHHHI', e, 0x28, f.get('time', 1000), f.get('icon_addr', 0xFFFFFFFF),
                         f.get('icon_formats', 0), f.get('icon_speeds', 0), 4, 0, chain[0], len(chain), 0xFFFF,
                         f.get('comment_addr', 0))
        d[64 * i:64 * i + 64] = e
        data = pattern(f['seed'], len(chain) * B)
        for k, b in enumerate(chain):
            struct.pack_into('>H', t, 2 * b, chain[k + 1] if k + 1 < len(chain) else 0xFFFF)
            img[b * B:(b + 1) * B] = data[k * B:(k + 1) * B]
        used += len(chain)
        last = chain[-1]
    counter = spec.get('counter', 3)
    struct.pack_into('>H', d, 0x1FFA, counter)
    struct.pack_into('>HH', d, 0x1FFC, *csum(d[0:0x1FFC]))
    struct.pack_into('>HHH', t, 4, counter, n - 5 - used, last)
    struct.pack_into('>HH', t, 0, *csum(t[4:]))
    for k in range(2):
        img[B * (1 + k):B * (2 + k)] = d
        img[B * (3 + k):B * (4 + k)] = t
    open(path, 'wb').write(img)


def gci(path, name, out):
    img = open(path, 'rb').read()
    n = u16(img, 0x22) * 16
    dirs = [img[B * (1 + k):B * (2 + k)] for k in range(2)]
    tabs = [img[B * (3 + k):B * (4 + k)] for k in range(2)]
    cd = 1 if u16(dirs[1], 0x1FFA) >= u16(dirs[0], 0x1FFA) else 0
    ct = 1 if u16(tabs[1], 4) >= u16(tabs[0], 4) else 0
    for i, e in entries(dirs[cd]):
        if e[8:40].split(b'\0')[0].decode('latin-1') == name:
            chain = chain_of(tabs[ct], u16(e, 0x36), n)
            data = b''.join(img[b * B:(b + 1) * B] for b in chain)
            open(out, 'wb').write(bytes(e) + data)
            return
    sys.exit(1)


def entry(path):
    g = open(path, 'rb').read()
    e = g[0:64]
    flat({'game': e[0:4].decode('latin-1'), 'maker': e[4:6].decode('latin-1'),
          'name': e[8:40].split(b'\0')[0].decode('latin-1'), 'banner': e[7], 'icon_addr': u32(e, 0x2C),
          'icon_formats': u16(e, 0x30), 'icon_speeds': u16(e, 0x32), 'permissions': e[0x34],
          'first': u16(e, 0x36), 'count': u16(e, 0x38), 'comment_addr': u32(e, 0x3C),
          'size_ok': len(g) == 64 + u16(e, 0x38) * B and u16(e, 0x38) > 0}, '')


if __name__ == '__main__':
    {'check': lambda: check(sys.argv[2]), 'build': lambda: build(sys.argv[2], sys.argv[3]),
     'gci': lambda: gci(sys.argv[2], sys.argv[3], sys.argv[4]), 'entry': lambda: entry(sys.argv[2])}[sys.argv[1]]()
