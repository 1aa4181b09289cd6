#!/usr/bin/env python3
# Draws the start-up screens' pictures into levels/startup/: the title splash for each
# screen size the title screen picks from, and one picture per level of the item pack.
# Plain shapes, written as PNG with zlib; run it again after changing the artwork.
#
# With --game BINARY the level pictures are the game's own offscreen render of each level
# instead (its first frames, the middle of the screen, halved):
#   scripts/make_pictures.py --game build/tinkerfall
# With --game it also draws the desktop icon, app/desktop/tinkerfall.png, and the weapon
# bar's icons (levels/common/icons/); --game BINARY --icons draws only those.
# With --screens FOLDER as well, it also takes the README's pictures of the screens: the
# self-player goes through the menus and the frame at each screen is kept.
import argparse, json, math, os, struct, subprocess, tempfile, zlib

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
    # A 1280 x 720 render of the level without its interface once its weapon bar has loaded; the
    # middle of it, halved, keeps the model.
    with tempfile.TemporaryDirectory() as tmp:
        shot = os.path.join(tmp, "shot.png")
        subprocess.run([game, "--level", level, "--headless", "--quality", "2", "--frames", "14", "--screenshot", shot,
                        "--no-interface", "--data-dir", os.path.join(tmp, "data")], check=True,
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
        subprocess.run([game, "--level", "workbench", "--headless", "--quality", "2", "--frames", "14",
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
SCREENS = [("title", 45), ("menu", 65), ("hud", 200), ("completion", 790)]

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

# The weapon bar's icons, one a kind of weapon (levels/common/icons/<tag>.png, the tag in
# lower case): every entry of the catalogue in levels/common/level_rig.json that has a look
# of its own is drawn by the game on a stage level, twice (on black and on white, which
# gives each pixel's cover), and made half as large. The hand and the eye have no look: they
# are drawn here with plain shapes. Run it again (--icons) when the catalogue grows.
RIG = os.path.join(os.path.dirname(OUT), "common", "level_rig.json")
ICONS = os.path.join(os.path.dirname(OUT), "common", "icons")
ICON_SIZE = (192, 128)

def write_rgba_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)

def catalogue():
    """(kind tag, template name, has a look) for each entry of the rig's weapon bar, first
    entry of a tag only."""
    with open(RIG) as f:
        rig = json.load(f)
    templates = {t["name"]: t for t in rig.get("templates", [])}
    def looks(o):
        return any(b.get("type") == "MeshRenderer" for b in o.get("behaviours", [])) or \
            any(looks(c) for c in o.get("children", []) if c.get("active", True))
    entries, seen = [], set()
    for o in rig.get("objects", []):
        for b in o.get("behaviours", []):
            if b.get("type") != "WeaponUI":
                continue
            for ref in b.get("weaponList", []):
                t = templates.get(ref.lstrip("@"))
                if t is None:
                    continue
                tag = next((w.get("productTag", "") for w in t.get("behaviours", [])
                            if w.get("type") == "Weapon"), "") or t.get("tag", "")
                if tag and tag not in seen:
                    seen.add(tag)
                    entries.append((tag, t["name"], looks(t)))
    return entries

def stage_shot(game, tmp, template, background):
    w, h = ICON_SIZE
    level = os.path.join(tmp, "levels", "icon")
    os.makedirs(level, exist_ok=True)
    scene = {
        "include": [{"file": "common/level_rig.json",
                     "overrides": {"/WeaponUI": {"active": False,
                                                 "WeaponUI": {"loadingScreen": None}}}}],
        "objects": [
            {"name": "Main Camera", "tag": "MainCamera", "behaviours": [
                {"type": "Camera", "fieldOfView": 30, "nearClipPlane": 0.01, "farClipPlane": 50,
                 "clearFlags": "SolidColor", "backgroundColor": background}]},
            {"name": "Sun", "rotation": [40, -35, 0], "behaviours": [
                {"type": "Light", "lightType": "Directional", "color": [1, 0.96, 0.9],
                 "intensity": 1.25}]},
            {"name": "Back light", "rotation": [25, 150, 0], "behaviours": [
                {"type": "Light", "lightType": "Directional", "color": [0.75, 0.85, 1],
                 "intensity": 0.6}]},
            {"name": "Stage", "behaviours": [{"type": "WeaponIconStage", "weapon": "@" + template}]},
        ],
    }
    with open(os.path.join(level, "scene.json"), "w") as f:
        json.dump(scene, f, indent=1)
    shot = os.path.join(tmp, "shot.png")
    subprocess.run([game, "--levels", os.path.join(tmp, "levels"), "--level", "icon", "--headless",
                    "--quality", "2", "--size", "%dx%d" % (2 * w, 2 * h), "--frames", "3",
                    "--screenshot", shot, "--data-dir", os.path.join(tmp, "data")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_png(shot)

def game_icon(game, template, path):
    w, h = ICON_SIZE
    with tempfile.TemporaryDirectory() as tmp:
        _, _, cb, black = stage_shot(game, tmp, template, [0, 0, 0, 1])
        _, _, cw, white = stage_shot(game, tmp, template, [1, 1, 1, 1])
    # The backgrounds as the renderer gave them, from a corner.
    b0 = [black[0][k] for k in range(3)]
    w0 = [white[0][k] for k in range(3)]
    span = [max(1, w0[k] - b0[k]) for k in range(3)]
    out = []
    for y in range(h):
        row = []
        for x in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for dy in (0, 1):
                for dx in (0, 1):
                    px, py = 2 * x + dx, 2 * y + dy
                    bk = [black[py][px * cb + k] for k in range(3)]
                    wt = [white[py][px * cw + k] for k in range(3)]
                    a = 1 - sum((wt[k] - bk[k]) / span[k] for k in range(3)) / 3
                    a = min(1.0, max(0.0, a))
                    for k in range(3):
                        acc[k] += max(0, bk[k] - (1 - a) * b0[k])  # colour times cover
                    acc[3] += a
            a = acc[3] / 4
            if a <= 0:
                row += [0, 0, 0, 0]
            else:
                row += [min(255, round(acc[k] / 4 / a)) for k in range(3)] + [round(255 * a)]
        out.append(row)
    write_rgba_png(path, w, h, out)

def shape_icon(tag, path):
    # The tools, white on nothing: a hand (palm, four fingers and a thumb) and an eye.
    w, h = ICON_SIZE
    cover = [[0.0] * w for _ in range(h)]
    def disc(cx, cy, r, value=1.0):
        for y in range(max(0, int(cy - r - 1)), min(h, int(cy + r + 2))):
            for x in range(max(0, int(cx - r - 1)), min(w, int(cx + r + 2))):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                c = min(1.0, max(0.0, r - d + 0.5))
                cover[y][x] = max(cover[y][x], c) if value > 0 else cover[y][x] * (1 - c)
    def capsule(x0, y0, x1, y1, r):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(steps + 1):
            t = i / steps
            disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r)
    if tag == "WEAPON_HAND":
        for x, top in ((78, 26), (92, 20), (106, 22), (120, 30)):
            capsule(x, top, x, 70, 6.5)
        capsule(84, 64, 114, 92, 17)
        capsule(100, 66, 98, 100, 18)
        capsule(66, 66, 80, 86, 7)
    else:
        for y in range(h):
            for x in range(w):
                # An almond: two arcs meeting at the corners.
                dx, dy = (x + 0.5 - w / 2) / 62, (y + 0.5 - h / 2) / 34
                edge = 1 - dx * dx - abs(dy)
                cover[y][x] = min(1.0, max(0.0, edge * 30))
        disc(w / 2, h / 2, 22, 0)
        disc(w / 2, h / 2, 15)
        disc(w / 2, h / 2, 7, 0)
    rows = [[v for x in range(w) for v in (240, 242, 246, round(255 * cover[y][x]))]
            for y in range(h)]
    write_rgba_png(path, w, h, rows)

def weapon_icons(game):
    os.makedirs(ICONS, exist_ok=True)
    for tag, template, looks in catalogue():
        path = os.path.join(ICONS, tag.lower() + ".png")
        if looks:
            game_icon(game, template, path)
        elif tag in ("WEAPON_HAND", "WEAPON_EYE"):
            shape_icon(tag, path)
        else:
            print("no look to draw for %s (@%s)" % (tag, template))
            continue
        print("drew", os.path.relpath(path))

# The item pack's levels, in the order of the pack.
LEVELS = ["workbench", "torch", "desk_fan", "mixer", "toy_car", "runway_plane", "lift_lobby",
          "kitchen_counter", "espresso_machine", "crates", "electronics_desk", "greenhouse", "garden_pond", "glass_lift"]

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
    parser.add_argument("--icons", action="store_true",
                        help="with --game: only the weapon bar's icons")
    args = parser.parse_args()
    if args.icons:
        if not args.game:
            parser.error("--icons draws with the game: give --game BINARY")
        weapon_icons(args.game)
        raise SystemExit(0)
    os.makedirs(OUT, exist_ok=True)
    for width, height in [(1920, 1200), (1920, 1280), (2436, 1125), (2560, 1440), (2732, 2048)]:
        splash(width, height)
        splash(height, width)
    if args.game:
        for level in LEVELS:
            game_picture(args.game, level, level + "@4x")
        icon(args.game, os.path.join(os.path.dirname(OUT), "..", "app", "desktop",
                                     "tinkerfall.png"))
        weapon_icons(args.game)
        if args.screens:
            screen_pictures(args.game, args.screens)
            pull_picture(args.game, args.screens)
    else:
        workbench()
        demo()
