#!/usr/bin/env python3
# Draws the start-up screens' pictures into levels/startup/: the title splash for each
# screen size the title screen picks from, and one picture per level of the item pack.
# Plain shapes, written as PNG with zlib; run it again after changing the artwork.
import math, os, struct, zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels", "startup")

def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)

def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))

class Canvas:
    def __init__(self, width, height, top, bottom):
        self.w, self.h = width, height
        self.px = [[c for x in range(width) for c in mix(top, bottom, y / max(1, height - 1))]
                   for y in range(height)]

    def put(self, x, y, color, alpha=1.0):
        if 0 <= x < self.w and 0 <= y < self.h:
            row = self.px[y]
            i = 3 * x
            for k in range(3):
                row[i + k] = round(row[i + k] + (color[k] - row[i + k]) * alpha)

    def fill(self, inside, color, box):
        x0, y0, x1, y1 = (max(0, int(v)) for v in box)
        for y in range(y0, min(self.h, int(y1) + 1)):
            for x in range(x0, min(self.w, int(x1) + 1)):
                if inside(x + 0.5, y + 0.5):
                    self.put(x, y, color)

    def rect(self, x0, y0, x1, y1, color):
        self.fill(lambda x, y: True, color, (x0, y0, x1 - 1, y1 - 1))

    def circle(self, cx, cy, r, color):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, color,
                  (cx - r, cy - r, cx + r, cy + r))

    def gear(self, cx, cy, r, teeth, color, hole):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            a = math.atan2(y - cy, x - cx)
            tooth = 0.5 + 0.5 * math.cos(a * teeth)
            outer = r * (0.82 + (0.18 if tooth > 0.45 else 0.0))
            return r * 0.32 < d <= outer
        self.fill(inside, color, (cx - r, cy - r, cx + r, cy + r))
        self.circle(cx, cy, r * 0.32, hole)

    def save(self, name):
        write_png(os.path.join(OUT, name + ".png"), self.w, self.h, self.px)

SKY_TOP, SKY_BOTTOM = (38, 52, 84), (226, 150, 84)

def splash(width, height):
    # A quarter of the screen size: the picture is stretched over the screen anyway.
    w, h = max(1, width // 4), max(1, height // 4)
    c = Canvas(w, h, SKY_TOP, SKY_BOTTOM)
    s = min(w, h)
    c.rect(0, int(h * 0.78), w, h, (52, 40, 36))          # the bench top
    c.rect(0, int(h * 0.78), w, int(h * 0.78) + max(1, s // 60), (120, 92, 70))
    c.gear(w * 0.5, h * 0.5, s * 0.26, 10, (236, 198, 96), (64, 52, 48))
    c.gear(w * 0.5 + s * 0.36, h * 0.5 + s * 0.2, s * 0.14, 8, (196, 120, 70), (64, 52, 48))
    c.gear(w * 0.5 - s * 0.33, h * 0.5 + s * 0.17, s * 0.1, 7, (150, 170, 190), (64, 52, 48))
    for i in range(6):                                    # bolts on the bench
        c.circle(w * (0.12 + i * 0.15), h * 0.86, s * 0.018, (200, 200, 210))
    c.save("Title%dx%d" % (width, height))

def workbench():
    c = Canvas(512, 288, (60, 70, 90), (140, 120, 100))
    c.rect(0, 200, 512, 288, (96, 64, 40))                # table
    c.rect(150, 90, 362, 200, (150, 40, 36))              # radio cabinet
    c.rect(170, 110, 290, 180, (40, 34, 30))              # grille
    for y in range(116, 176, 8):
        c.rect(174, y, 286, y + 3, (90, 80, 70))
    c.circle(322, 130, 16, (220, 210, 190))               # knobs
    c.circle(322, 170, 12, (220, 210, 190))
    c.rect(200, 60, 206, 90, (200, 200, 200))             # antenna
    c.save("workbench@4x")

def demo():
    c = Canvas(512, 288, (70, 96, 120), (180, 196, 200))
    c.rect(0, 210, 512, 288, (110, 130, 100))             # ground
    c.rect(120, 150, 200, 210, (200, 120, 60))            # crates
    c.rect(210, 120, 300, 210, (90, 150, 200))
    c.rect(310, 160, 370, 210, (210, 190, 80))
    c.gear(400, 110, 40, 8, (230, 200, 100), (70, 96, 120))
    c.save("demo@4x")

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for width, height in [(1920, 1200), (1920, 1280), (2436, 1125), (2560, 1440), (2732, 2048)]:
        splash(width, height)
        splash(height, width)
    workbench()
    demo()
