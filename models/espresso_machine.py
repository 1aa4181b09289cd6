"""The espresso machine: a stainless body with its three touch buttons, power light and
valve knobs, the group head and portafilter, the steam wand behind a side panel, the drip
tray and a cup that fills. Builds levels/espresso_machine/espresso_machine.glb, the button
pictures and the level's scene.json from one description.

    blender -b --factory-startup -P models/espresso_machine.py
"""

import json
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import appliance_shapes as s  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "levels",
                    "espresso_machine")
GLB = "espresso_machine.glb"
s.reset()
s.use_model(GLB)
obj, part, box_collider = s.obj, s.part, s.box_collider

STEEL = dict(color=[0.72, 0.73, 0.75], metallic=1, smoothness=0.7)
CHROME = dict(color=[0.85, 0.86, 0.88], metallic=1, smoothness=0.92)
BLACK = dict(color=[0.05, 0.05, 0.06], smoothness=0.45)


def write_png(path, width, height, pixel):
    """A small RGB picture; pixel(x, y) gives (r, g, b) bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\x00" + bytes(c for x in range(width) for c in pixel(x, y))
                    for y in range(height))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                             0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        f.write(png)
    os.replace(path + ".tmp", path)


def ring(lit, dark):
    def pixel(x, y):
        d = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5
        return lit if 9 < d < 14 or d < 4 else dark
    return pixel


write_png(os.path.join(ROOT, "button_lit.png"), 32, 32, ring((255, 190, 90), (60, 40, 20)))
write_png(os.path.join(ROOT, "button_dark.png"), 32, 32, ring((90, 90, 92), (30, 30, 32)))
write_png(os.path.join(ROOT, "power_lit.png"), 32, 32, ring((255, 60, 40), (120, 20, 10)))

# ---- meshes (each around its part's pivot) -------------------------------------------------

s.join("Body",
       s.box((0.26, 0.34, 0.16), (0, 0.17, 0.05), bevel=0.018),
       s.box((0.26, 0.09, 0.13), (0, 0.295, -0.09), bevel=0.015),
       s.box((0.28, 0.03, 0.3), (0, 0.015, -0.02), bevel=0.008))
s.join("TopCover", s.box((0.25, 0.018, 0.28), (0, 0, 0), bevel=0.006),
       s.array(s.box((0.2, 0.004, 0.006), (0, 0.011, -0.1), bevel=0), 8, (0, 0, 0.025)))
s.join("ShotButton", s.cylinder(0.014, 0.008, (0, 0, 0), axis="z", bevel=0.002))
s.join("PowerLight", s.cylinder(0.008, 0.006, (0, 0, 0), axis="z", bevel=0.002))
s.join("ValveKnob", s.cylinder(0.016, 0.018, (0, 0, 0), axis="z", bevel=0.004),
       s.box((0.004, 0.022, 0.008), (0, 0, -0.01), bevel=0.001))
s.join("GroupHead", s.cylinder(0.036, 0.03, (0, 0, 0), bevel=0.004),
       s.cylinder(0.03, 0.006, (0, -0.017, 0), bevel=0.001))
s.join("PortaFilter",
       s.cylinder(0.034, 0.026, (0, 0, 0), bevel=0.003),
       s.box((0.012, 0.01, 0.03), (0, -0.016, 0), bevel=0.002),
       s.box((0.024, 0.02, 0.13), (0, 0.002, -0.095), bevel=0.008))
s.join("SteamWand", s.cylinder(0.005, 0.13, (0, 0, 0), vertices=16, bevel=0.001),
       s.cylinder(0.008, 0.016, (0, -0.07, 0), vertices=16, radius_top=0.004, bevel=0))
s.join("SidePanel", s.box((0.008, 0.3, 0.15), (0, 0, 0), bevel=0.003))
s.join("DripTray", s.box((0.24, 0.022, 0.13), (0, 0, 0), bevel=0.004),
       s.array(s.box((0.22, 0.004, 0.004), (0, 0.012, -0.05), bevel=0), 9, (0, 0, 0.0125)))
s.join("Cup", s.lathe([(0.0, 0.0), (0.022, 0.0), (0.026, 0.004), (0.031, 0.05), (0.033, 0.055),
                       (0.029, 0.055), (0.027, 0.008), (0.0, 0.008)]),
       s.box((0.008, 0.03, 0.006), (0.036, 0.03, 0), bevel=0.003))
s.join("CoffeeSurface", s.cylinder(0.027, 0.003, (0, 0, 0), axis="z", bevel=0))
s.join("Counter", s.box((1.2, 0.05, 0.7), (0, 0, 0), bevel=0.01))
s.export(ROOT, GLB)

# ---- the level -----------------------------------------------------------------------------

E = "/Espresso"
BUTTONS = [E + "/EspressoButton", E + "/WaterButton", E + "/SteamButton"]


def stream(name, color, speed=(0.3, 0.4), size=(0.006, 0.01)):
    return obj(name, (0, -0.02, 0), rotation=[90, 0, 0], behaviours=[
        {"type": "ParticleSystem", "playOnAwake": False, "duration": 1,
         "startLifetime": [0.3, 0.45], "startSpeed": list(speed), "startSize": list(size),
         "startColor": color, "rateOverTime": 90, "radius": 0.004, "angle": 3,
         "gravityModifier": 0.4, "maxParticles": 120}])


def button(name, kind, x, **fields):
    b = {"type": kind, "portafilterTargets": [E + "/GroupHead", E + "/PortaFilter"],
         "prereqEspressos": [E + "/TopCover"],
         "otherButtons": [o for o in BUTTONS if not o.endswith(name)],
         "offButtons": "button_dark.png", "onButtons": "button_lit.png",
         "onSoundClip": "click.wav", "offSoundClip": "click.wav", "pumpSoundClip": "hum.wav"}
    b.update(fields)
    return obj(name, (x, 0.345, -0.158), "ShotButton",
               dict(color=[1, 1, 1], texture="button_lit.png", smoothness=0.6),
               [box_collider((0.03, 0.03, 0.01)), {"type": "TouchAnim"},
                {"type": "Disassemble", "canDisassemble": False, "isScoring": False,
                 "isOptional": True}, b])


def knob(name, x, listener):
    return obj(name, (x, 0.312, -0.162), "ValveKnob", BLACK,
               [box_collider((0.034, 0.034, 0.02))] +
               part(0.02, rotationDirection=[0, 0, 1], rotationAngle=90,
                    disassembleOnExceedConstraint=False, prerequisites=[E + "/TopCover"],
                    listeners=[listener]) +
               [{"type": "Reconstrain", "constraints": [
                   {"constrainCondition": "LinkedDisassemble", "constrainDirection": [0, 0, -1],
                    "constrainDistance": 0.05, "disassembleOnExceedConstraint": True}]}])


machine = obj("Espresso", (0, 0.375, 0.05), behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 8}], children=[
    obj("Body", (0, 0, 0), "Body", STEEL,
        [box_collider((0.26, 0.34, 0.16), (0, 0.17, 0.05)),
         box_collider((0.26, 0.09, 0.13), (0, 0.295, -0.09)),
         box_collider((0.28, 0.03, 0.3), (0, 0.015, -0.02))]),
    obj("TopCover", (0, 0.349, -0.01), "TopCover", CHROME,
        [box_collider((0.25, 0.02, 0.28))] +
        part(0.3, constrainDirection=[0, 1, 0], constrainDistance=0.2,
             listeners=BUTTONS + [E + "/PowerLight", E + "/WaterKnob", E + "/SteamKnob"])),
    button("EspressoButton", "EspressoShot", -0.045, emitterName="Coffee"),
    button("WaterButton", "WaterShot", 0.0),
    button("SteamButton", "SteamShot", 0.045, portafilterTargets=[E + "/SteamWand"]),
    obj("PowerLight", (0.1, 0.345, -0.157), "PowerLight",
        dict(color=[1, 1, 1], texture="power_lit.png", emission=[0.6, 0.1, 0.05]),
        [{"type": "EspressoPower", "offButtons": "button_dark.png"}]),
    knob("WaterKnob", -0.1, E + "/WaterButton"),
    knob("SteamKnob", 0.1, E + "/SteamButton"),
    obj("GroupHead", (0, 0.235, -0.09), "GroupHead", CHROME,
        [box_collider((0.072, 0.03, 0.072))] +
        part(0.2, constrainDirection=[0, -1, 0], constrainDistance=0.08,
             prerequisites=[E + "/PortaFilter", E + "/TopCover"]),
        [stream("Coffee", [0.3, 0.16, 0.07, 1]), stream("Water", [0.8, 0.9, 1.0, 0.6])]),
    obj("PortaFilter", (0, 0.207, -0.09), "PortaFilter", BLACK,
        [box_collider((0.07, 0.026, 0.07)), box_collider((0.026, 0.022, 0.13), (0, 0, -0.095))] +
        part(0.3, rotationDirection=[0, 1, 0], rotationAngle=60, rotationMandatory=True,
             listeners=[E + "/PortaFilter"]) + [{"type": "PortaFilter", "pullDistance": 0.12}],
        [stream("Coffee", [0.3, 0.16, 0.07, 1]), stream("Water", [0.8, 0.9, 1.0, 0.6])]),
    obj("SidePanel", (0.135, 0.18, 0.05), "SidePanel", STEEL,
        [box_collider((0.01, 0.3, 0.15))] +
        part(0.2, constrainDirection=[1, 0, 0], constrainDistance=0.15,
             listeners=[E + "/SteamWand"])),
    obj("SteamWand", (0.115, 0.2, -0.11), "SteamWand", CHROME,
        [box_collider((0.016, 0.14, 0.016))] +
        part(0.05, prerequisites=[E + "/SidePanel"]) + [{"type": "SteamWand", "pullDistance": 0.12}],
        [obj("Steam", (0, -0.08, 0), rotation=[90, 0, 0], behaviours=[
            {"type": "ParticleSystem", "playOnAwake": False, "duration": 1,
             "startLifetime": [0.6, 1.0], "startSpeed": [0.15, 0.3], "startSize": [0.015, 0.04],
             "startColor": [0.95, 0.95, 0.95, 0.35], "rateOverTime": 50, "radius": 0.004,
             "angle": 20, "gravityModifier": -0.05, "maxParticles": 120}])]),
    obj("DripTray", (0, 0.041, -0.09), "DripTray", STEEL,
        [box_collider((0.24, 0.022, 0.13))] +
        part(0.3, constrainDirection=[0, 0, -1], constrainDistance=0.15,
             prerequisites=[E + "/Cup"])),
    obj("PourZone", (0, 0.11, -0.09), behaviours=[
        box_collider((0.05, 0.12, 0.05), trigger=True)]),
    obj("Cup", (0, 0.052, -0.09), "Cup", dict(color=[0.96, 0.95, 0.92], smoothness=0.85),
        [box_collider((0.066, 0.055, 0.066), (0, 0.0275, 0))] +
        part(0.15, constrainDirection=[0, 1, 0], constrainDistance=0.12) +
        [{"type": "CoffeeCup", "singleShotButton": E + "/EspressoButton",
          "coffee": E + "/Cup/Coffee", "targetCollider": E + "/PourZone",
          "cupUpAxis": [0, 1, 0], "splashSoundClip": "click.wav", "riseScale": 0.09}],
        [obj("Coffee", (0, 0.008, 0), "CoffeeSurface", None, [
            {"type": "MeshRenderer", "modelMaterials": False, "enabled": False, "color": [0.25, 0.13, 0.05],
             "smoothness": 0.9}], rotation=[-90, 0, 0])]),
])

scene = {
    "layers": {"8": "ConcaveRehit"},
    # The weapon bar and its catalogue are shared by every level.
    "include": [{"file": "common/level_rig.json"}],
    "objects": [
        {"name": "Main Camera", "position": [0.08, 0.74, -0.92], "rotation": [16, -5, 0],
         "tag": "MainCamera", "behaviours": [
             {"type": "Camera", "fieldOfView": 45, "nearClipPlane": 0.05, "farClipPlane": 50},
             {"type": "AudioListener"},
             # Switched off: the camera flies free; weapons are scaled by the drop / 1.7.
             {"type": "CapsuleMover", "enabled": False, "height": 0.2, "radius": 0.1,
              "center": [0, -0.45, 0]},
             {"type": "MouseOrbit", "strafeSpeed": 0.15, "listeners": ["/HUD", "/WeaponUI"]},
             {"type": "GlowController"}, {"type": "GlowComposite"}]},
        {"name": "Sun", "rotation": [50, -30, 0], "behaviours": [
            {"type": "Light", "lightType": "Directional", "color": [1, 0.96, 0.88],
             "intensity": 1.1, "shadows": "Soft"}]},
        {"name": "Cafe Lamp", "position": [-0.2, 0.9, -0.4], "behaviours": [
            {"type": "Light", "lightType": "Point", "color": [1, 0.85, 0.65], "intensity": 0.6,
             "range": 3}]},
        {"name": "HUD", "behaviours": [
            {"type": "LevelUI", "level": 12, "levelName": "Espresso machine"},
            {"type": "MovieRecorder"}]},
        {"name": "Floor", "mesh": "plane", "behaviours": [
            box_collider((10, 0.01, 10)),
            {"type": "MeshRenderer", "modelMaterials": False, "color": [0.36, 0.3, 0.26], "smoothness": 0.2}]},
        obj("Counter", (0, 0.35, 0), "Counter", dict(color=[0.55, 0.38, 0.24], smoothness=0.5),
            [box_collider((1.2, 0.05, 0.7))]),
        machine,
    ],
}

with open(os.path.join(ROOT, "scene.json"), "w") as f:
    json.dump(scene, f, indent=1)
    f.write("\n")
print("wrote", ROOT)
