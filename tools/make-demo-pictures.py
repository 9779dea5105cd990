#!/usr/bin/env python3
"""Draws the pictures of the Tessaro demo project.

Everything is drawn here from plain shapes, so the demo needs no image
editor and no fonts, and the same run always gives byte-identical files:

  Q42_Tessaro/Q42_Tessaro_Image_{1280,1024,800}.bmp  panel backgrounds, RLE8 BMP
  Standard/*.gif                                      footer key faces, GIF89a
  Standard/OK.wmf, Standard/ESC.wmf                   confirm/cancel faces, PNG data
  Q42_Tessaro/Q42_Tessaro.ini                         footer key layout (CP1252, CR LF)

The OK/ESC pictures keep their historical .wmf names while holding PNG data;
the panel must recognise image files by content, and these two prove it.

Usage:
  make-demo-pictures.py [DEMO_DIR]           write all files, then verify them
  make-demo-pictures.py --check [DEMO_DIR]   only verify what is on disk

Verification decodes every file with the readers below and compares it pixel
by pixel with a fresh rendering; when the `file` command is present, it must
also recognise each picture's format.
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import zlib

RESOLUTIONS = {1280: (1280, 1024), 1024: (1024, 768), 800: (800, 600)}
# Footer keys are square; their edge follows the panel width.
KEY_EDGE = {1280: 64, 1024: 51, 800: 40}
ACCESS_LEVELS = range(0, 6)

# The panel's layout is defined in twips over a 15360-twip-high screen, so the
# bands are placed by the same ratios at every resolution.
HEADER_TWIPS = 1560
FOOTER_TWIPS = 1620
SCREEN_TWIPS = 15360

BMP_MAX_BYTES = 150 * 1024


# --------------------------------------------------------------------------
# Panel background (BMP, 8 bit, RLE8)
# --------------------------------------------------------------------------

BG_PALETTE = [
    (192, 192, 192),  # 0 panel surface
    (104, 112, 128),  # 1 header band
    (64, 72, 88),     # 2 header lower edge
    (144, 152, 168),  # 3 header upper highlight
    (172, 172, 172),  # 4 footer band
    (128, 128, 128),  # 5 shadow line
    (232, 232, 232),  # 6 light line
    (200, 200, 200),  # 7 nozzle area surface
]


def background_layout(width, height):
    """Rectangles (x0, y0, x1, y1, colour), x1/y1 exclusive, painted in order."""
    header = round(height * HEADER_TWIPS / SCREEN_TWIPS)
    footer = round(height * FOOTER_TWIPS / SCREEN_TWIPS)
    line = max(1, round(width / 640))
    rects = [
        (0, 0, width, height, 0),
        (0, 0, width, header, 1),
        (0, 0, width, line, 3),
        (0, header - line, width, header, 2),
        (0, height - footer, width, height, 4),
        (0, height - footer, width, height - footer + line, 5),
        (0, height - footer + line, width, height - footer + 2 * line, 6),
    ]
    # Sunken frame around the nozzle rows of both tracks; its edges are those of the design
    # (1280 x 1024 pixels) scaled like the panel, so it lines up at every width.
    def sx(px):
        return round(width * px / 1280)

    def sy(px):
        return round(height * px / 1024)

    fx0, fx1 = sx(28), sx(600)
    fy0, fy1 = sy(288), sy(912)
    rects += [
        (fx0, fy0, fx1, fy1, 6),                                # bottom/right light edge
        (fx0, fy0, fx1 - line, fy1 - line, 5),                  # top/left shadow edge
        (fx0 + line, fy0 + line, fx1 - line, fy1 - line, 7),    # inner surface
    ]
    return rects


def render_background(width, height):
    rows = [bytearray(width) for _ in range(height)]
    for x0, y0, x1, y1, colour in background_layout(width, height):
        span = bytes([colour]) * (x1 - x0)
        for y in range(y0, y1):
            rows[y][x0:x1] = span
    return rows


def rle8_encode(rows):
    """Encoded runs only: the picture is flat, so literal runs would not pay off.
    Rows are stored bottom-up, each closed by end-of-line, the last followed by
    end-of-bitmap."""
    out = bytearray()
    for row in reversed(rows):
        x, width = 0, len(row)
        while x < width:
            value = row[x]
            run = 1
            while x + run < width and run < 255 and row[x + run] == value:
                run += 1
            out += bytes((run, value))
            x += run
        out += b"\x00\x00"
    out += b"\x00\x01"
    return bytes(out)


def bmp_rle8(rows, palette):
    height, width = len(rows), len(rows[0])
    data = rle8_encode(rows)
    colours = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    offset = 14 + 40 + len(table)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    # 3780 px/m = 96 dpi, i.e. 15 twips per pixel.
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(data),
                       3780, 3780, 256, 0)
    return file_header + info + table + data


def read_bmp_rle8(blob):
    """Returns (width, height, palette, rows top-down); raises ValueError."""
    if len(blob) < 54 or blob[:2] != b"BM":
        raise ValueError("no BMP signature")
    _, size, _, _, offset = struct.unpack_from("<2sIHHI", blob, 0)
    (hdr, width, height, planes, bits, compression, size_image,
     _, _, clr_used, _) = struct.unpack_from("<IiiHHIIiiII", blob, 14)
    if size != len(blob):
        raise ValueError("bfSize %d but file has %d bytes" % (size, len(blob)))
    if hdr != 40 or planes != 1 or bits != 8 or compression != 1:
        raise ValueError("not a BITMAPINFOHEADER 8-bit RLE8 bitmap")
    if height <= 0:
        raise ValueError("RLE8 bitmaps must be bottom-up")
    if size_image != len(blob) - offset:
        raise ValueError("biSizeImage %d, compressed data is %d bytes"
                         % (size_image, len(blob) - offset))
    ncolours = clr_used or 256
    palette = [(blob[54 + 4 * i + 2], blob[54 + 4 * i + 1], blob[54 + 4 * i])
               for i in range(ncolours)]
    if 54 + 4 * ncolours > offset:
        raise ValueError("palette overlaps pixel data")
    rows = [bytearray(width) for _ in range(height)]
    pos, x, y = offset, 0, 0          # y counts from the bottom row
    finished = False
    while pos + 1 < len(blob):
        count, value = blob[pos], blob[pos + 1]
        pos += 2
        if count:
            if x + count > width or y >= height:
                raise ValueError("run leaves the bitmap")
            rows[height - 1 - y][x:x + count] = bytes([value]) * count
            x += count
        elif value == 0:
            x, y = 0, y + 1
        elif value == 1:
            finished = True
            break
        elif value == 2:
            x, y = x + blob[pos], y + blob[pos + 1]
            pos += 2
        else:
            if x + value > width or y >= height:
                raise ValueError("literal run leaves the bitmap")
            rows[height - 1 - y][x:x + value] = blob[pos:pos + value]
            x += value
            pos += value + (value & 1)
    if not finished or pos != len(blob):
        raise ValueError("missing end-of-bitmap or trailing data")
    return width, height, palette, rows


# --------------------------------------------------------------------------
# Key faces: shapes in unit coordinates, sampled at pixel centres
# --------------------------------------------------------------------------

KEY_PALETTE = [
    (0, 0, 0),        # 0 black
    (255, 255, 255),  # 1 white
    (212, 208, 200),  # 2 key face
    (128, 128, 128),  # 3 shadow
    (64, 64, 64),     # 4 dark edge / outlines
    (200, 36, 36),    # 5 red
    (36, 150, 56),    # 6 green
    (40, 84, 180),    # 7 blue
    (232, 184, 40),   # 8 gold
    (140, 90, 50),    # 9 brown
    (156, 196, 232),  # 10 light blue
    (240, 240, 240),  # 11 paper
    (164, 164, 164),  # 12 mid grey
    (24, 40, 112),    # 13 dark blue
    (104, 114, 126),  # 14 steel
    (236, 128, 32),   # 15 orange
]
BLACK, WHITE, FACE, SHADOW, DARK, RED, GREEN, BLUE, GOLD, BROWN, \
    LIGHTBLUE, PAPER, MIDGREY, DARKBLUE, STEEL, ORANGE = range(16)

# Block glyphs; '#' is one block. Digits are 3x5 so a level digit fits beside
# a symbol on a 40 px key.
GLYPHS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"],
    "3": ["###", "..#", "###", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"],
    "5": ["###", "#..", "###", "..#", "###"],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
}


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_in, r_out):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def polygon(points):
    def inside(x, y):
        hit = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def stroke(x0, y0, x1, y1, width):
    """A straight bar with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    half2 = (width / 2) ** 2

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        return (x - x0 - t * dx) ** 2 + (y - y0 - t * dy) ** 2 <= half2
    return inside


def gear(cx, cy, r_root, r_tip, teeth, r_hole):
    pitch = 2 * math.pi / teeth

    def inside(x, y):
        r = math.hypot(x - cx, y - cy)
        if r < r_hole or r > r_tip:
            return False
        phase = (math.atan2(y - cy, x - cx) % pitch) / pitch
        return r <= r_root or 0.25 <= phase < 0.75
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, *holes):
    return lambda x, y: shape(x, y) and not any(h(x, y) for h in holes)


class Text:
    """Block glyphs snapped to whole pixels so they stay crisp at 40 px.
    (cx, cy) is the centre in unit coordinates, `block` the block edge as a
    share of the key edge."""

    def __init__(self, text, cx, cy, block=0.07):
        self.text, self.cx, self.cy, self.block = text, cx, cy, block

    def mask(self, n):
        b = max(2, round(n * self.block))
        glyphs = [GLYPHS[ch] for ch in self.text]
        w = (sum(len(g[0]) + 1 for g in glyphs) - 1) * b
        h = max(len(g) for g in glyphs) * b
        left = round(self.cx * n - w / 2)
        top = round(self.cy * n - h / 2)
        cells = set()
        for g in glyphs:
            for row, pattern in enumerate(g):
                for col, mark in enumerate(pattern):
                    if mark == "#":
                        cells.add((left + col * b, top + row * b))
            left += (len(g[0]) + 1) * b
        return lambda px, py: any(x0 <= px < x0 + b and y0 <= py < y0 + b
                                  for x0, y0 in cells)


def key_face(n, colour_of):
    """Raised key: light upper/left edges, dark lower/right edges."""
    bevel = max(1, round(n / 32))
    grid = [[colour_of(FACE)] * n for _ in range(n)]
    for y in range(n):
        for x in range(n):
            d_top_left = min(x, y)
            d_bottom_right = min(n - 1 - x, n - 1 - y)
            if d_bottom_right < bevel:
                grid[y][x] = colour_of(DARK)
            elif d_top_left < bevel:
                grid[y][x] = colour_of(WHITE)
            elif d_bottom_right < 2 * bevel:
                grid[y][x] = colour_of(SHADOW)
    return grid


def sample_mask(shape, n, ss):
    """Boolean mask at ss x ss samples per pixel."""
    m = n * ss
    if isinstance(shape, Text):
        pix = shape.mask(n)
        return [[pix(x // ss, y // ss) for x in range(m)] for y in range(m)]
    return [[shape((x + 0.5) / m, (y + 0.5) / m) for x in range(m)] for y in range(m)]


def dilate(mask, radius):
    m = len(mask)
    out = [row[:] for row in mask]
    for y in range(m):
        for x in range(m):
            if mask[y][x]:
                for yy in range(max(0, y - radius), min(m, y + radius + 1)):
                    row = out[yy]
                    for xx in range(max(0, x - radius), min(m, x + radius + 1)):
                        row[xx] = True
    return out


def paint_layers(n, layers, ss):
    """Layers are (shape, fill, outline-or-None); returns an ss-times larger
    grid of palette indices, key face included."""
    m = n * ss
    face = key_face(n, lambda c: c)
    grid = [[face[y // ss][x // ss] for x in range(m)] for y in range(m)]
    edge = max(1, round(n / 40)) * ss
    for shape, fill, outline in layers:
        mask = sample_mask(shape, n, ss)
        if outline is not None:
            ring_mask = dilate(mask, edge)
            for y in range(m):
                for x in range(m):
                    if ring_mask[y][x]:
                        grid[y][x] = outline
        for y in range(m):
            for x in range(m):
                if mask[y][x]:
                    grid[y][x] = fill
    return grid


# Key designs --------------------------------------------------------------

def icon_empty():
    return []


def icon_exit():
    doorway = rect(0.18, 0.16, 0.56, 0.84)
    leaf = polygon([(0.18, 0.16), (0.40, 0.24), (0.40, 0.92), (0.18, 0.84)])
    arrow = union(rect(0.46, 0.45, 0.70, 0.57),
                  polygon([(0.66, 0.32), (0.88, 0.51), (0.66, 0.70)]))
    return [(doorway, DARK, None), (leaf, BROWN, DARK),
            (circle(0.35, 0.55, 0.025), GOLD, None), (arrow, RED, DARK)]


def icon_engine():
    return [(gear(0.5, 0.5, 0.26, 0.36, 8, 0.10), STEEL, DARK),
            (ring(0.5, 0.5, 0.10, 0.16), MIDGREY, None)]


def icon_machine(number):
    body = rect(0.12, 0.20, 0.64, 0.68)
    arm = rect(0.64, 0.30, 0.86, 0.40)
    nozzle = polygon([(0.71, 0.40), (0.81, 0.40), (0.76, 0.52)])
    belt = rect(0.08, 0.74, 0.92, 0.84)
    rollers = union(*[circle(cx, 0.79, 0.035) for cx in (0.16, 0.38, 0.62, 0.84)])
    return [(belt, DARK, None), (rollers, MIDGREY, None),
            (body, BLUE, DARK), (arm, STEEL, DARK), (nozzle, ORANGE, DARK),
            (Text(str(number), 0.38, 0.44), WHITE, None)]


def icon_password(level):
    shackle = minus(union(ring(0.38, 0.38, 0.10, 0.16)), rect(0, 0.40, 1, 1))
    legs = union(rect(0.22, 0.38, 0.28, 0.48), rect(0.48, 0.38, 0.54, 0.48))
    body = rect(0.16, 0.46, 0.60, 0.84)
    keyhole = union(circle(0.38, 0.60, 0.05), rect(0.36, 0.60, 0.40, 0.74))
    return [(union(shackle, legs), STEEL, DARK), (body, GOLD, DARK),
            (keyhole, DARK, None), (Text(str(level), 0.77, 0.62), DARKBLUE, None)]


def icon_home():
    roof = polygon([(0.12, 0.50), (0.50, 0.16), (0.88, 0.50)])
    walls = rect(0.24, 0.46, 0.76, 0.84)
    return [(walls, PAPER, DARK), (roof, RED, DARK),
            (rect(0.44, 0.60, 0.58, 0.84), BROWN, None),
            (rect(0.30, 0.56, 0.39, 0.66), LIGHTBLUE, None)]


def icon_print():
    sheet_in = rect(0.30, 0.14, 0.70, 0.40)
    body = rect(0.14, 0.38, 0.86, 0.70)
    sheet_out = rect(0.28, 0.60, 0.72, 0.88)
    lines = union(*[rect(0.34, y, 0.66, y + 0.035) for y in (0.68, 0.75, 0.82)])
    return [(sheet_in, PAPER, DARK), (body, MIDGREY, DARK),
            (rect(0.24, 0.56, 0.76, 0.61), DARK, None),
            (circle(0.76, 0.46, 0.03), GREEN, None),
            (sheet_out, PAPER, DARK), (lines, DARK, None)]


def icon_help():
    return [(circle(0.5, 0.5, 0.36), BLUE, DARK),
            (Text("?", 0.5, 0.5, block=0.06), WHITE, None)]


def icon_service():
    handle = stroke(0.24, 0.78, 0.58, 0.44, 0.13)
    head = minus(circle(0.64, 0.36, 0.18), circle(0.75, 0.25, 0.10))
    return [(union(handle, head), STEEL, DARK)]


def icon_save():
    disk = polygon([(0.16, 0.14), (0.74, 0.14), (0.86, 0.26), (0.86, 0.86), (0.16, 0.86)])
    shutter = rect(0.30, 0.14, 0.66, 0.38)
    slot = rect(0.52, 0.18, 0.61, 0.34)
    label = rect(0.24, 0.50, 0.78, 0.86)
    return [(disk, DARKBLUE, DARK), (shutter, MIDGREY, None), (slot, DARKBLUE, None),
            (label, PAPER, None),
            (union(*[rect(0.30, y, 0.72, y + 0.03) for y in (0.60, 0.68, 0.76)]),
             MIDGREY, None)]


def icon_ok():
    return [(union(stroke(0.24, 0.52, 0.42, 0.72, 0.13),
                   stroke(0.42, 0.72, 0.78, 0.28, 0.13)), GREEN, None)]


def icon_esc():
    return [(union(stroke(0.28, 0.28, 0.72, 0.72, 0.13),
                   stroke(0.72, 0.28, 0.28, 0.72, 0.13)), RED, None)]


def gif_pictures():
    """{file name: (edge, layers)} for every footer GIF."""
    pics = {}
    for res, edge in KEY_EDGE.items():
        pics["empty_%d.gif" % res] = (edge, icon_empty())
        pics["F_Exit_%d.gif" % res] = (edge, icon_exit())
        pics["F_engine_%d.gif" % res] = (edge, icon_engine())
        pics["Machinesymbol_K1_%d.gif" % res] = (edge, icon_machine(1))
        pics["Machinesymbol_K2_%d.gif" % res] = (edge, icon_machine(2))
        for level in ACCESS_LEVELS:
            pics["F_Password_%d_%d.gif" % (level, res)] = (edge, icon_password(level))
    for name, draw in (("F_Home", icon_home), ("F_Print", icon_print),
                       ("F_Help", icon_help), ("F_Service", icon_service),
                       ("F_Save", icon_save)):
        pics[name + ".gif"] = (64, draw())
    return pics


def png_pictures():
    return {"OK.wmf": (64, icon_ok()), "ESC.wmf": (64, icon_esc())}


def render_gif_icon(edge, layers):
    grid = paint_layers(edge, layers, 1)
    return bytes(c for row in grid for c in row)


def render_png_icon(edge, layers, ss=4):
    """Anti-aliased RGB: each pixel averages ss x ss samples."""
    grid = paint_layers(edge, layers, ss)
    out = bytearray()
    area = ss * ss
    for y in range(edge):
        for x in range(edge):
            r = g = b = 0
            for sy in range(y * ss, y * ss + ss):
                for sx in range(x * ss, x * ss + ss):
                    pr, pg, pb = KEY_PALETTE[grid[sy][sx]]
                    r, g, b = r + pr, g + pg, b + pb
            out += bytes(((r + area // 2) // area, (g + area // 2) // area,
                          (b + area // 2) // area))
    return bytes(out)


# --------------------------------------------------------------------------
# GIF89a with LZW
# --------------------------------------------------------------------------

class BitWriter:
    """GIF packs codes least significant bit first."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.bits = 0

    def write(self, code, width):
        self.acc |= code << self.bits
        self.bits += width
        while self.bits >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.bits -= 8

    def finish(self):
        if self.bits:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def lzw_encode(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    writer = BitWriter()
    width = min_code_size + 1
    next_code = end + 1
    table = {}
    writer.write(clear, width)
    emitted_since_clear = 0
    prefix = None
    for k in indices:
        if prefix is None:
            prefix = k
            continue
        code = table.get((prefix, k))
        if code is not None:
            prefix = code
            continue
        writer.write(prefix, width)
        emitted_since_clear += 1
        if next_code < 4096:
            table[(prefix, k)] = next_code
            next_code += 1
            # The decoder learns each entry one code later than we do, so it
            # widens exactly when our next free code passes the current limit.
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            # Table full: start over rather than keep coding with a frozen table.
            writer.write(clear, width)
            table.clear()
            width = min_code_size + 1
            next_code = end + 1
            emitted_since_clear = 0
        prefix = k
    if prefix is not None:
        writer.write(prefix, width)
        emitted_since_clear += 1
        # Reading that last code the decoder adds one more entry and may widen
        # before it reads the end code; follow it.
        if emitted_since_clear > 1 and next_code < 4096:
            if next_code + 1 > (1 << width) and width < 12:
                width += 1
    writer.write(end, width)
    return writer.finish()


def lzw_decode(data, min_code_size, expected):
    clear = 1 << min_code_size
    end = clear + 1
    width = min_code_size + 1
    table = [(i,) for i in range(clear)] + [None, None]
    out = []
    prev = None
    acc = bits = pos = 0
    while True:
        while bits < width:
            if pos >= len(data):
                raise ValueError("LZW data ends without end code")
            acc |= data[pos] << bits
            pos += 1
            bits += 8
        code = acc & ((1 << width) - 1)
        acc >>= width
        bits -= width
        if code == clear:
            table = table[:clear + 2]
            width = min_code_size + 1
            prev = None
            continue
        if code == end:
            break
        if prev is None:
            if code >= clear:
                raise ValueError("first code after clear is not a colour")
            entry = table[code]
        else:
            if code < len(table):
                entry = table[code]
                added = table[prev] + entry[:1]
            elif code == len(table):
                added = table[prev] + table[prev][:1]
                entry = added
            else:
                raise ValueError("LZW code %d beyond table" % code)
            if len(table) < 4096:
                table.append(added)
                if len(table) == (1 << width) and width < 12:
                    width += 1
        out.extend(entry)
        prev = code
    if len(out) != expected:
        raise ValueError("LZW gave %d pixels, expected %d" % (len(out), expected))
    return bytes(out)


def gif89a(width, height, pixels, palette):
    bits = max(1, (len(palette) - 1).bit_length())
    colours = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette))
    min_code_size = max(2, bits)
    lzw = lzw_encode(pixels, min_code_size)
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | (7 << 4) | (bits - 1), 0, 0)
    out += b"".join(bytes(c) for c in colours)
    out += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
    out.append(min_code_size)
    for i in range(0, len(lzw), 255):
        chunk = lzw[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00\x3B"
    return bytes(out)


def read_gif(blob):
    """Returns (width, height, palette, pixels) of the first image."""
    if blob[:6] != b"GIF89a":
        raise ValueError("no GIF89a signature")
    width, height, flags, _, _ = struct.unpack_from("<HHBBB", blob, 6)
    pos = 13
    palette = []
    if flags & 0x80:
        count = 2 << (flags & 7)
        palette = [tuple(blob[pos + 3 * i:pos + 3 * i + 3]) for i in range(count)]
        pos += 3 * count
    while True:
        tag = blob[pos]
        if tag == 0x21:                       # extension: skip its sub-blocks
            pos += 2
            while blob[pos]:
                pos += 1 + blob[pos]
            pos += 1
        elif tag == 0x2C:
            _, _, iw, ih, iflags = struct.unpack_from("<HHHHB", blob, pos + 1)
            pos += 10
            if iflags & 0x80:
                raise ValueError("unexpected local colour table")
            if (iw, ih) != (width, height):
                raise ValueError("image does not fill the screen")
            min_code_size = blob[pos]
            pos += 1
            data = bytearray()
            while blob[pos]:
                data += blob[pos + 1:pos + 1 + blob[pos]]
                pos += 1 + blob[pos]
            pos += 1
            if blob[pos:] != b"\x3B":
                raise ValueError("expected the trailer after the image")
            return width, height, palette, lzw_decode(bytes(data), min_code_size,
                                                      width * height)
        else:
            raise ValueError("unexpected block 0x%02X" % tag)


# --------------------------------------------------------------------------
# PNG (colour type 2, 8 bit)
# --------------------------------------------------------------------------

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png_rgb(width, height, rgb):
    stride = width * 3
    raw = b"".join(b"\x00" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    return (PNG_SIGNATURE
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))


def read_png_rgb(blob):
    if blob[:8] != PNG_SIGNATURE:
        raise ValueError("no PNG signature")
    pos, idat, header, seen_end = 8, bytearray(), None, False
    while pos < len(blob):
        length, kind = struct.unpack_from(">I4s", blob, pos)
        data = blob[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack_from(">I", blob, pos + 8 + length)
        if crc != zlib.crc32(kind + data) & 0xFFFFFFFF:
            raise ValueError("bad CRC in %s" % kind.decode("latin-1"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", data)
        elif kind == b"IDAT":
            idat += data
        elif kind == b"IEND":
            seen_end = True
        pos += 12 + length
    if header is None or not seen_end:
        raise ValueError("IHDR or IEND missing")
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type != 2 or interlace != 0:
        raise ValueError("expected 8-bit RGB, not interlaced")
    raw = zlib.decompress(bytes(idat))
    stride = width * 3
    if len(raw) != height * (stride + 1):
        raise ValueError("image data has the wrong length")
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                raise ValueError("unknown filter %d" % kind)
        out += line
        prev = line
    return width, height, bytes(out)


# --------------------------------------------------------------------------
# Footer key layout
# --------------------------------------------------------------------------

FOOTER_INI_LINES = [
    "[Machine1]",
    "F1=True",
    "F2=True",
    "F3=True",
    "F7=True",
    "F10=True",
    "[Machine2]",
    "F1=True",
    "F3=True",
    "F8=True",
    "F10=True",
    "[Footer]",
    "F1=Standard\\F_Home.gif",
    "F2=Standard\\F_Print.gif",
    "F3=Standard\\F_Password_",
    "F7=Standard\\F_Help.gif",
    "F8=Standard\\F_Service.gif",
    "F10=Standard\\F_Save.gif",
]


def footer_ini():
    # The runtime reads this file as Windows-1252 with CR LF line ends.
    return "".join(line + "\r\n" for line in FOOTER_INI_LINES).encode("cp1252")


# --------------------------------------------------------------------------
# Writing and checking
# --------------------------------------------------------------------------

def planned_files():
    """[(relative path, kind, expected content description)]."""
    files = []
    for res, (w, h) in RESOLUTIONS.items():
        files.append((os.path.join("Q42_Tessaro", "Q42_Tessaro_Image_%d.bmp" % res),
                      "bmp", (w, h)))
    for name, design in gif_pictures().items():
        files.append((os.path.join("Standard", name), "gif", design))
    for name, design in png_pictures().items():
        files.append((os.path.join("Standard", name), "png", design))
    files.append((os.path.join("Q42_Tessaro", "Q42_Tessaro.ini"), "ini", None))
    return files


def build(kind, what):
    if kind == "bmp":
        return bmp_rle8(render_background(*what), BG_PALETTE)
    if kind == "gif":
        edge, layers = what
        return gif89a(edge, edge, render_gif_icon(edge, layers), KEY_PALETTE)
    if kind == "png":
        edge, layers = what
        return png_rgb(edge, edge, render_png_icon(edge, layers))
    return footer_ini()


def write_all(demo_dir):
    for rel, kind, what in planned_files():
        path = os.path.join(demo_dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(build(kind, what))


def check_one(path, kind, what):
    with open(path, "rb") as f:
        blob = f.read()
    if kind == "bmp":
        w, h, palette, rows = read_bmp_rle8(blob)
        if (w, h) != what:
            raise ValueError("size %dx%d, expected %dx%d" % (w, h, *what))
        if len(blob) > BMP_MAX_BYTES:
            raise ValueError("%d bytes is too large" % len(blob))
        if palette[:len(BG_PALETTE)] != BG_PALETTE:
            raise ValueError("palette differs")
        if [bytes(r) for r in rows] != [bytes(r) for r in render_background(w, h)]:
            raise ValueError("pixels differ from the drawing")
    elif kind == "gif":
        edge, layers = what
        w, h, palette, pixels = read_gif(blob)
        if (w, h) != (edge, edge):
            raise ValueError("size %dx%d, expected %dx%d" % (w, h, edge, edge))
        if palette[:len(KEY_PALETTE)] != KEY_PALETTE:
            raise ValueError("palette differs")
        if pixels != render_gif_icon(edge, layers):
            raise ValueError("pixels differ from the drawing")
    elif kind == "png":
        edge, layers = what
        w, h, rgb = read_png_rgb(blob)
        if (w, h) != (edge, edge):
            raise ValueError("size %dx%d, expected %dx%d" % (w, h, edge, edge))
        if rgb != render_png_icon(edge, layers):
            raise ValueError("pixels differ from the drawing")
    else:
        if blob != footer_ini():
            raise ValueError("content differs")
        if not blob.endswith(b"\r\n") or b"\n" in blob.replace(b"\r\n", b""):
            raise ValueError("line ends are not all CR LF")
    return blob


FILE_SAYS = {"bmp": "PC bitmap", "gif": "GIF image data", "png": "PNG image data"}


def check_all(demo_dir):
    failures = 0
    file_cmd = shutil.which("file")
    for rel, kind, what in planned_files():
        path = os.path.join(demo_dir, rel)
        try:
            blob = check_one(path, kind, what)
            if file_cmd and kind in FILE_SAYS:
                said = subprocess.run([file_cmd, "-b", path], capture_output=True,
                                      text=True, check=True).stdout.strip()
                if FILE_SAYS[kind] not in said:
                    raise ValueError("`file` says: " + said)
            print("ok    %-45s %7d bytes" % (rel, len(blob)))
        except (OSError, ValueError, IndexError, struct.error, zlib.error) as e:
            failures += 1
            print("FAIL  %-45s %s" % (rel, e))
    if not file_cmd:
        print("note: `file` not found, format recognition not cross-checked")
    print("%d passed, %d failed" % (len(planned_files()) - failures, failures))
    return failures == 0


def main():
    default_dir = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                               "demo")
    parser = argparse.ArgumentParser(description="Draw the Tessaro demo pictures.")
    parser.add_argument("demo_dir", nargs="?", default=default_dir,
                        help="demo project folder (default: %(default)s)")
    parser.add_argument("--check", action="store_true",
                        help="only verify the files already written")
    args = parser.parse_args()
    if not args.check:
        write_all(args.demo_dir)
    return 0 if check_all(args.demo_dir) else 1


if __name__ == "__main__":
    sys.exit(main())
