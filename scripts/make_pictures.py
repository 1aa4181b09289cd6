#!/usr/bin/env python3
# Draws the start-up screens' pictures into levels/startup/: the title splash for each
# screen size the title screen picks from, and one picture per level of the item pack.
# Plain shapes, written as PNG with zlib; run it again after changing the artwork.
#
# With --game BINARY the level pictures are the game's own offscreen render of each level
# instead (its first frames, the middle of the screen, halved):
#   scripts/make_pictures.py --game build/tinkerfall
# With --game it also draws the desktop icon, app/desktop/tinkerfall.png.
# With --screens FOLDER as well, it also takes the README's pictures of the screens: the
# self-player goes through the menus and the frame at each screen is kept.
import argparse, math, os, struct, subprocess, tempfile, zlib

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

def read_png(path):
    # 8-bit RGB or RGBA, not interlaced: what the game's screenshots are.
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or color not in (2, 6) or interlace:
                raise ValueError("%s: not an 8-bit RGB(A) picture" % path)
            channels = 4 if color == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return width, height, channels, rows

def game_picture(game, level, name, crop=(208, 117, 864, 486)):
    # A 1280 x 720 render of the level's third frame; the middle of it, halved, keeps the
    # model and leaves out the level's own buttons at the edges.
    with tempfile.TemporaryDirectory() as tmp:
        shot = os.path.join(tmp, "shot.png")
        subprocess.run([game, "--level", level, "--headless", "--quality", "2", "--frames", "3", "--screenshot", shot,
                        "--data-dir", os.path.join(tmp, "data")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        width, height, channels, rows = read_png(shot)
    x0, y0, w, h = crop
    out = []
    for y in range(y0, y0 + h, 2):
        row = []
        for x in range(x0, x0 + w, 2):
            for k in range(3):
                total = sum(rows[y + dy][(x + dx) * channels + k] for dy in (0, 1) for dx in (0, 1))
                row.append((total + 2) // 4)
        out.append(row)
    write_png(os.path.join(OUT, name + ".png"), w // 2, h // 2, out)

def icon(game, path, size=256):
    # The desktop icon: the workbench radio as the game draws it, a square around the model
    # scaled down to size x size.
    with tempfile.TemporaryDirectory() as tmp:
        shot = os.path.join(tmp, "shot.png")
        subprocess.run([game, "--level", "workbench", "--headless", "--quality", "2", "--frames", "3",
                        "--screenshot", shot, "--data-dir", os.path.join(tmp, "data")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        width, height, channels, rows = read_png(shot)
    x0, y0, side = 339, 62, 512
    step = side // size
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            for k in range(3):
                total = sum(rows[y0 + y * step + dy][(x0 + x * step + dx) * channels + k]
                            for dy in range(step) for dx in range(step))
                row.append((total + step * step // 2) // (step * step))
        out.append(row)
    write_png(path, size, size, out)

# Frames of a self-played run from the start-up scene at which each screen shows.
SCREENS = [("title", 45), ("menu", 65), ("hud", 200), ("completion", 770)]

def screen_pictures(game, folder):
    os.makedirs(folder, exist_ok=True)
    for name, frames in SCREENS:
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([game, "--autoplay", "--headless", "--quality", "2", "--frames", str(frames),
                            "--screenshot", os.path.join(folder, name + ".png"),
                            "--data-dir", os.path.join(tmp, "data"), "--report",
                            os.path.join(tmp, "report.json")], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

# A part mid-pull with its arrow: the workbench radio's antenna tapped and pulled up by a
# slow mouse, three pixels a frame.
def pull_picture(game, folder, frames=62):
    x, y = 438, 520
    lines = ["# the antenna, tapped and pulled"]
    lines += ["%d: mouse %d %d" % (f, x, y) for f in range(1, 31)]
    lines += ["31: mouse %d %d; buttons 0" % (x, y)]
    lines += ["%d: mouse %d %d" % (f, x, y) for f in range(32, 40)]
    lines += ["%d: mouse %d %d; buttons 0" % (f, x, y + 3 * (f - 40)) for f in range(40, frames + 1)]
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "pull.input")
        with open(script, "w") as out:
            out.write("\n".join(lines) + "\n")
        subprocess.run([game, "--level", "workbench", "--headless", "--input", script,
                        "--frames", str(frames), "--screenshot", os.path.join(folder, "pull.png"),
                        "--data-dir", os.path.join(tmp, "data")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

# The item pack's levels, in the order of the pack.
LEVELS = ["workbench", "torch", "desk_fan", "mixer", "toy_car", "runway_plane", "lift_lobby",
          "kitchen_counter", "espresso_machine", "crates", "glass_lift"]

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
    parser = argparse.ArgumentParser(description="Draws the start-up screens' pictures")
    parser.add_argument("--game", help="the game binary: level pictures from its own render")
    parser.add_argument("--screens", help="with --game: a folder for pictures of the screens")
    args = parser.parse_args()
    os.makedirs(OUT, exist_ok=True)
    for width, height in [(1920, 1200), (1920, 1280), (2436, 1125), (2560, 1440), (2732, 2048)]:
        splash(width, height)
        splash(height, width)
    if args.game:
        for level in LEVELS:
            game_picture(args.game, level, level + "@4x")
        icon(args.game, os.path.join(os.path.dirname(OUT), "..", "app", "desktop",
                                     "tinkerfall.png"))
        if args.screens:
            screen_pictures(args.game, args.screens)
            pull_picture(args.game, args.screens)
    else:
        workbench()
        demo()
