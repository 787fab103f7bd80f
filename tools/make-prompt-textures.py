#!/usr/bin/env python3
"""Draws the program's built-in prompt images into textures/ (run again after changing the art).

Every image is an uncompressed 32-bit RGBA DDS file with one mip level: a rounded key cap in the
family's colours with the control's label in a small bitmap font.
"""
import os
import struct
import sys

FONT = {  # 5 x 7, rows top to bottom, bit 4 = leftmost column
    'A': [14, 17, 17, 31, 17, 17, 17], 'B': [30, 17, 17, 30, 17, 17, 30], 'C': [14, 17, 16, 16, 16, 17, 14],
    'D': [30, 17, 17, 17, 17, 17, 30], 'E': [31, 16, 16, 30, 16, 16, 31], 'F': [31, 16, 16, 30, 16, 16, 16],
    'G': [14, 17, 16, 23, 17, 17, 15], 'H': [17, 17, 17, 31, 17, 17, 17], 'I': [14, 4, 4, 4, 4, 4, 14],
    'J': [7, 2, 2, 2, 2, 18, 12], 'K': [17, 18, 20, 24, 20, 18, 17], 'L': [16, 16, 16, 16, 16, 16, 31],
    'M': [17, 27, 21, 21, 17, 17, 17], 'N': [17, 17, 25, 21, 19, 17, 17], 'O': [14, 17, 17, 17, 17, 17, 14],
    'P': [30, 17, 17, 30, 16, 16, 16], 'Q': [14, 17, 17, 17, 21, 18, 13], 'R': [30, 17, 17, 30, 20, 18, 17],
    'S': [15, 16, 16, 14, 1, 1, 30], 'T': [31, 4, 4, 4, 4, 4, 4], 'U': [17, 17, 17, 17, 17, 17, 14],
    'V': [17, 17, 17, 17, 17, 10, 4], 'W': [17, 17, 17, 21, 21, 21, 10], 'X': [17, 17, 10, 4, 10, 17, 17],
    'Y': [17, 17, 10, 4, 4, 4, 4], 'Z': [31, 1, 2, 4, 8, 16, 31], '0': [14, 17, 19, 21, 25, 17, 14],
    '1': [4, 12, 4, 4, 4, 4, 14], '2': [14, 17, 1, 2, 4, 8, 31], '3': [31, 2, 4, 2, 1, 17, 14],
    '4': [2, 6, 10, 18, 31, 2, 2], '5': [31, 16, 30, 1, 1, 17, 14], '6': [6, 8, 16, 30, 17, 17, 14],
    '7': [31, 1, 2, 4, 8, 8, 8], '8': [14, 17, 17, 14, 17, 17, 14], '9': [14, 17, 17, 15, 1, 2, 12],
    '+': [0, 4, 4, 31, 4, 4, 0], '-': [0, 0, 0, 31, 0, 0, 0], '*': [0, 4, 21, 14, 21, 4, 0],
    '/': [1, 1, 2, 4, 8, 16, 16], '\\': [16, 16, 8, 4, 2, 1, 1], '.': [0, 0, 0, 0, 0, 12, 12],
    ',': [0, 0, 0, 0, 12, 4, 8], ';': [0, 12, 12, 0, 12, 4, 8], "'": [12, 4, 8, 0, 0, 0, 0],
    '=': [0, 0, 31, 0, 31, 0, 0], '[': [14, 8, 8, 8, 8, 8, 14], ']': [14, 2, 2, 2, 2, 2, 14],
    '~': [0, 0, 8, 21, 2, 0, 0], '^': [4, 10, 17, 0, 0, 0, 0], 'v': [0, 0, 17, 17, 10, 4, 0],
    '<': [2, 4, 8, 16, 8, 4, 2], '>': [8, 4, 2, 1, 2, 4, 8], ' ': [0] * 7,
}

FAMILIES = {  # cap colour, rim colour, label colour
    'orbitrex': ((92, 72, 160), (48, 36, 96), (255, 255, 255)),
    'keyboard': ((228, 228, 232), (120, 120, 130), (24, 24, 28)),
    'mouse': ((210, 214, 222), (100, 104, 116), (24, 24, 28)),
    'xbox': ((40, 44, 48), (16, 124, 16), (255, 255, 255)),
    'playstation': ((30, 34, 52), (0, 72, 160), (255, 255, 255)),
    'switch': ((44, 44, 48), (230, 0, 18), (255, 255, 255)),
    'standard': ((56, 56, 60), (150, 150, 156), (255, 255, 255)),
}

PAD_CONTROLS = ['back', 'dpad', 'dpad_down', 'dpad_left', 'dpad_right', 'dpad_up', 'east', 'leftshoulder',
                'leftstick', 'lt', 'north', 'rightshoulder', 'rightstick', 'rt', 'south', 'start', 'stick_l',
                'stick_l_down', 'stick_l_left', 'stick_l_right', 'stick_l_up', 'stick_r', 'stick_r_down',
                'stick_r_left', 'stick_r_right', 'stick_r_up', 'west']
PAD_LABELS = {'back': 'BACK', 'dpad': '+', 'dpad_down': '+v', 'dpad_left': '+<', 'dpad_right': '+>',
              'dpad_up': '+^', 'east': 'E', 'leftshoulder': 'LB', 'leftstick': 'LS', 'lt': 'LT', 'north': 'N',
              'rightshoulder': 'RB', 'rightstick': 'RS', 'rt': 'RT', 'south': 'S', 'start': 'START',
              'stick_l': 'L', 'stick_l_down': 'Lv', 'stick_l_left': 'L<', 'stick_l_right': 'L>',
              'stick_l_up': 'L^', 'stick_r': 'R', 'stick_r_down': 'Rv', 'stick_r_left': 'R<',
              'stick_r_right': 'R>', 'stick_r_up': 'R^', 'west': 'W'}

KEYS = ([(c, c.upper()) for c in 'abcdefghijklmnopqrstuvwxyz'] + [(str(d), str(d)) for d in range(10)] +
        [('arrow_up', '^'), ('arrow_down', 'v'), ('arrow_left', '<'), ('arrow_right', '>')] +
        [('f%d' % i, 'F%d' % i) for i in range(1, 13)] +
        [('space', 'SPACE'), ('enter', 'ENTER'), ('escape', 'ESC'), ('tab', 'TAB'), ('backspace', 'BKSP'),
         ('delete', 'DEL'), ('insert', 'INS'), ('home', 'HOME'), ('end', 'END'), ('page_up', 'PGUP'),
         ('page_down', 'PGDN'), ('shift', 'SHIFT'), ('ctrl', 'CTRL'), ('alt', 'ALT'), ('win', 'WIN'),
         ('minus', '-'), ('equals', '='), ('bracket_open', '['), ('bracket_close', ']'), ('semicolon', ';'),
         ('apostrophe', "'"), ('comma', ','), ('period', '.'), ('slash_forward', '/'), ('slash_back', '\\'),
         ('tilde', '~'), ('capslock', 'CAPS'), ('printscreen', 'PRTSC'), ('scroll_lock', 'SCRLK'),
         ('pause', 'PAUSE'), ('numpad_enter', 'ENTER'), ('numpad_plus', '+'), ('asterisk', '*'),
         ('numlock', 'NUM'), ('wasd', 'WASD'), ('ijkl', 'IJKL'), ('arrows', '^v<>')])
MOUSE = [('left', 'L'), ('right', 'R'), ('scroll', 'MID'), ('side_back', 'B'), ('side_forward', 'F')]
ORBITREX = [(c, c.upper()) for c in 'abxyzlr'] + [('start', 'START')]

# The four in-game prompt textures the built-in sets replace, by texture hash and format.
PROMPT_SET = [('e14785826e0e103f', 5, 'X'), ('1ff9d2b310c0b706', 14, 'START'), ('07165bfca0d0908f', 14, 'R'),
              ('5fa30f82f962b236', 5, 'L')]
SET_LABELS = {'xbox': {'X': 'Y', 'START': 'MENU', 'R': 'RT', 'L': 'LT'},
              'playstation': {'X': 'TRI', 'START': 'OPT', 'R': 'R2', 'L': 'L2'},
              'switch': {'X': 'X', 'START': '+', 'R': 'ZR', 'L': 'ZL'},
              'keyboard': {'X': 'F', 'START': 'ESC', 'R': 'SHIFT', 'L': 'CTRL'}}


def dds(width, height, pixels):
    header = struct.pack('<4s7I44s13I', b'DDS ', 124, 0x100F, height, width, width * 4, 0, 1, b'\0' * 44,
                         32, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0x1000, 0, 0, 0, 0)
    assert len(header) == 128
    return header + bytes(pixels)


def draw(width, height, family, label):
    cap, rim, ink = FAMILIES[family]
    px = bytearray(width * height * 4)
    radius = max(4, min(width, height) // 5)
    border = max(2, min(width, height) // 16)

    def inside(x, y, inset):
        x0, y0, x1, y1 = inset, inset, width - 1 - inset, height - 1 - inset
        r = max(1, radius - inset)
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1

    for y in range(height):
        for x in range(width):
            i = (y * width + x) * 4
            if inside(x, y, border + 1):
                shade = 1.0 - 0.25 * y / height
                px[i:i + 4] = bytes([int(c * shade) for c in cap] + [255])
            elif inside(x, y, 1):
                px[i:i + 4] = bytes(list(rim) + [255])
    glyphs = [FONT.get(ch, FONT[' ']) for ch in label]
    text_w = 6 * len(glyphs) - 1
    scale = max(1, min((width - 4 * border - 4) // max(text_w, 1), (height - 4 * border - 4) // 7))
    ox = (width - text_w * scale) // 2
    oy = (height - 7 * scale) // 2
    for gi, rows in enumerate(glyphs):
        for ry, bits in enumerate(rows):
            for rx in range(5):
                if bits & (16 >> rx):
                    for sy in range(scale):
                        for sx in range(scale):
                            x = ox + (gi * 6 + rx) * scale + sx
                            y = oy + ry * scale + sy
                            if 0 <= x < width and 0 <= y < height:
                                i = (y * width + x) * 4
                                px[i:i + 4] = bytes(list(ink) + [255])
    return px


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'textures')
    icons = [('orbitrex', 'orbitrex_' + n, l) for n, l in ORBITREX]
    icons += [('keyboard', 'keyboard_' + n, l) for n, l in KEYS]
    icons += [('mouse', 'mouse_' + n, l) for n, l in MOUSE]
    for fam in ('xbox', 'playstation', 'switch', 'standard'):
        icons += [(fam, fam + '_' + c, PAD_LABELS[c]) for c in PAD_CONTROLS]
    assert len(icons) == 210, len(icons)
    out = os.path.join(root, 'bindings')
    os.makedirs(out, exist_ok=True)
    for fam, name, label in icons:
        for suffix, w, h in (('', 64, 64), ('_64x32', 128, 64), ('_64x64', 128, 128)):
            with open(os.path.join(out, name + suffix + '.dds'), 'wb') as f:
                f.write(dds(w, h, draw(w, h, fam, label)))
    for fam, labels in SET_LABELS.items():
        folder = os.path.join(root, fam)
        os.makedirs(folder, exist_ok=True)
        for tex_hash, fmt, slot in PROMPT_SET:
            with open(os.path.join(folder, 'tex1_32x32_%s_%d.dds' % (tex_hash, fmt)), 'wb') as f:
                f.write(dds(32, 32, draw(32, 32, fam, labels[slot])))


if __name__ == '__main__':
    main()
