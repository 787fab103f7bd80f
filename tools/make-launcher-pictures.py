#!/usr/bin/env python3
"""Draws the launcher's built-in pictures into launcher/resources/ (run again after changing the art).

Five PNG files: the round emblem (256 x 256 RGBA), the full-height figure of the Setup tab
(1200 x 2069 RGBA), the standard controller layout with its captions (1280 x 760 RGB) and the two
arm-preset pictograms (64 x 64, three palette entries: green, orange, transparent black).
"""
import importlib.util
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'launcher', 'resources')

# The 5 x 7 bitmap font of the prompt images, with the few marks the captions add.
_spec = importlib.util.spec_from_file_location('prompt_textures', os.path.join(HERE, 'make-prompt-textures.py'))
_prompt = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_prompt)
FONT = dict(_prompt.FONT)
FONT[':'] = [0, 12, 12, 0, 12, 12, 0]
FONT['('] = [2, 4, 8, 8, 8, 4, 2]
FONT[')'] = [8, 4, 2, 2, 2, 4, 8]


def png(width, height, colour_type, rows, palette=None, transparency=None):
    """rows: one bytes object per row, already in the colour type's pixel layout."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    raw = b''.join(b'\0' + row for row in rows)
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, 0))
    if palette:
        out += chunk(b'PLTE', b''.join(bytes(c) for c in palette))
    if transparency:
        out += chunk(b'tRNS', bytes(transparency))
    return out + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


class Canvas:
    def __init__(self, width, height, channels, fill):
        self.w, self.h, self.c = width, height, channels
        self.px = bytearray(bytes(fill) * (width * height))

    def put(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * self.c
            self.px[i:i + self.c] = bytes(colour)

    def rect(self, x0, y0, x1, y1, colour):
        row = bytes(colour) * max(0, min(x1, self.w) - max(x0, 0))
        for y in range(max(y0, 0), min(y1, self.h)):
            i = (y * self.w + max(x0, 0)) * self.c
            self.px[i:i + len(row)] = row

    def ellipse(self, cx, cy, rx, ry, colour):
        for y in range(max(0, int(cy - ry)), min(self.h, int(cy + ry) + 1)):
            t = 1 - ((y - cy) / ry) ** 2
            if t < 0:
                continue
            half = int(rx * math.sqrt(t))
            self.rect(int(cx - half), y, int(cx + half) + 1, y + 1, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for s in range(steps + 1):
            x = x0 + (x1 - x0) * s / steps
            y = y0 + (y1 - y0) * s / steps
            self.rect(int(x - width / 2), int(y - width / 2), int(x + width / 2) + 1, int(y + width / 2) + 1, colour)

    def text(self, x, y, label, colour, scale=2):
        for ch in label.upper():
            rows = FONT.get(ch, FONT[' '])
            for ry, bits in enumerate(rows):
                for rx in range(5):
                    if bits & (16 >> rx):
                        self.rect(x + rx * scale, y + ry * scale, x + (rx + 1) * scale, y + (ry + 1) * scale, colour)
            x += 6 * scale

    def rows(self):
        stride = self.w * self.c
        return [bytes(self.px[y * stride:(y + 1) * stride]) for y in range(self.h)]


def emblem():
    c = Canvas(256, 256, 4, (0, 0, 0, 0))
    c.ellipse(128, 128, 124, 124, (0x38, 0x2a, 0x47, 255))
    c.ellipse(128, 128, 104, 104, (0x0f, 0x12, 0x1a, 255))
    c.ellipse(128, 128, 70, 70, (0xa9, 0x79, 0xd6, 255))
    c.ellipse(128, 128, 40, 40, (0xc4, 0x9a, 0xff, 255))
    c.line(40, 128, 216, 128, (0xeb, 0xe0, 0xf4, 255), 6)
    return png(256, 256, 6, c.rows())


def figure():
    c = Canvas(1200, 2069, 4, (0, 0, 0, 0))
    suit, trim, visor = (0xd8, 0xb0, 0x3a, 255), (0x8a, 0x2a, 0x1e, 255), (0x3c, 0xd0, 0x6a, 255)
    c.ellipse(600, 260, 150, 170, suit)                 # helmet
    c.ellipse(600, 270, 95, 60, visor)
    c.ellipse(380, 520, 150, 120, trim)                 # shoulders
    c.ellipse(820, 520, 150, 120, trim)
    c.rect(430, 430, 770, 1100, suit)                   # body
    c.rect(300, 560, 420, 1150, suit)                   # arms
    c.rect(780, 560, 980, 1180, trim)                   # arm cannon
    c.ellipse(880, 1190, 100, 60, (0x60, 0x60, 0x68, 255))
    c.rect(440, 1100, 580, 1950, suit)                  # legs
    c.rect(620, 1100, 760, 1950, suit)
    c.ellipse(510, 1990, 110, 60, trim)                 # boots
    c.ellipse(690, 1990, 110, 60, trim)
    return png(1200, 2069, 6, c.rows())


def controller_layout():
    c = Canvas(1280, 760, 3, (0x0f, 0x12, 0x1a))
    white, cyan, body = (0xf1, 0xea, 0xf7), (0x40, 0xe0, 0xf0), (0x38, 0x3c, 0x52)
    c.text(420, 30, 'Standard VR controller layout', white, 3)
    captions = {
        'left': [('stick', 'move', white), ('Y', 'start/pause', white), ('X', 'morph ball', white),
                 ('stick click', 'VR settings', cyan), ('grip', 'map', white), ('trigger', 'lock-on', white)],
        'right': [('stick', 'look and jump', white), ('B', 'beam select', white), ('A', 'select', white),
                  ('stick click', 'set height', cyan), ('grip', 'missiles', white), ('trigger', 'shoot', white)],
    }
    for side, cx in (('left', 330), ('right', 950)):
        c.ellipse(cx, 330, 120, 150, body)
        c.rect(cx - 40, 430, cx + 40, 620, body)
        c.ellipse(cx, 300, 34, 34, (0x20, 0x22, 0x30))  # stick
        for i, (glyph, caption, colour) in enumerate(captions[side]):
            y = 160 + i * 70
            x = 40 if side == 'left' else 1000
            c.ellipse(x + 12, y + 7, 12, 12, (0xa9, 0x79, 0xd6))
            c.text(x + 32, y, glyph + ':', colour)
            c.text(x + 32, y + 18, caption, colour)
    c.text(170, 700, 'Hold the off hand near the head and use the control stick to change visors', cyan)
    return png(1280, 760, 2, c.rows())


def arm_icon(varka):
    c = Canvas(64, 64, 1, (2,))
    green, orange = (0,), (1,)
    c.line(10, 54, 30, 30, green, 3)
    c.line(30, 30, 52, 20 if varka else 30, orange if varka else green, 3)
    c.ellipse(54, 20 if varka else 30, 6, 6, orange)
    if varka:
        c.line(8, 8, 56, 8, orange, 2)
    return png(64, 64, 3, c.rows(), palette=[(0x38, 0xd8, 0x6f), (0xff, 0x9a, 0x2e), (0, 0, 0)],
               transparency=[255, 255, 0])


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in (('Skyharrow.png', emblem()), ('light_suit.png', figure()),
                       ('controller_layout.png', controller_layout()), ('default_arm.png', arm_icon(False)),
                       ('varka_arm.png', arm_icon(True))):
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(data)
        print(name, len(data))


if __name__ == '__main__':
    main()
