"""The workbench radio: a walnut transistor radio with a brass speaker grille, a lit tuning
dial, two knobs, a telescopic antenna, a carrying handle, a screwed-on back panel and a
battery compartment underneath. Run by scripts/make_models.sh."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))

import palette as P  # noqa: E402
from shapes import (array, box, cylinder, detail, difference, export, lathe, material,  # noqa: E402
                    out_path, part, reset, screw, sphere, tube)

reset()
walnut = material("Walnut", (0.42, 0.24, 0.12), roughness=0.42)
cream = material("Cream plastic", (0.93, 0.88, 0.76), roughness=0.35)
cloth = material("Speaker cloth", (0.2, 0.16, 0.12), roughness=0.95)
hardboard = material("Hardboard", (0.32, 0.23, 0.16), roughness=0.85)
dial_glass = material("Dial glass", (0.93, 0.85, 0.6), roughness=0.2, emission=(0.35, 0.28, 0.1))
red = material("Needle red", (0.8, 0.1, 0.06), roughness=0.4)
cell_wrap = material("Cell wrapper", (0.85, 0.45, 0.08), roughness=0.35)
leather = material("Leather", (0.16, 0.09, 0.06), roughness=0.7)

# ---- the cabinet (radio frame: 0.6 x 0.25 x 0.2, front towards -z)
part("Cabinet", [box((0.6, 0.25, 0.2), mat=walnut, bevel=0.018, segments=3)])
detail("Cabinet", "ControlPlate",
       [box((0.17, 0.225, 0.004), (0.2, 0.005, -0.1005), P.aluminium(), bevel=0.003)])
detail("Cabinet", "DialFrame", [difference(
    box((0.136, 0.044, 0.006), (0.2, 0.1, -0.102), P.chrome(), bevel=0.002),
    box((0.122, 0.031, 0.02), (0.2, 0.1, -0.102)))])
detail("Cabinet", "TrimTop", [box((0.56, 0.006, 0.006), (0, 0.118, -0.101), P.chrome(), bevel=0.002)])
detail("Cabinet", "TrimBottom",
       [box((0.56, 0.006, 0.006), (0, -0.118, -0.101), P.chrome(), bevel=0.002)])
for i, x in enumerate((-0.09, 0.19)):
    detail("Cabinet", f"HandleMount{i + 1}",
           [box((0.022, 0.03, 0.034), (x, 0.138, 0), P.chrome(), bevel=0.006),
            cylinder(0.005, 0.03, (x, 0.16, 0), "x", P.steel())])
detail("Cabinet", "AntennaMount",
       [cylinder(0.012, 0.008, (-0.22, 0.129, 0.05), "y", P.chrome(), bevel=0.003),
        sphere(0.008, (-0.22, 0.136, 0.05), P.chrome())])
for i in range(4):
    x = 0.1 + 0.04 * i
    detail("Cabinet", f"Preset{i + 1}",
           [box((0.03, 0.008, 0.022), (x, 0.128, -0.055), cream if i else P.black_plastic(),
                bevel=0.003)])
detail("Cabinet", "BandSwitch",
       [box((0.03, 0.014, 0.004), (0.2, -0.09, -0.103), P.black_plastic(), bevel=0.002),
        box((0.008, 0.01, 0.01), (0.207, -0.09, -0.107), P.chrome(), bevel=0.002)])
detail("Cabinet", "Speaker",
       [lathe([(0.0, -0.01), (0.02, -0.01), (0.075, 0.02), (0.085, 0.022), (0.0, 0.022)],
              (-0.1, 0, -0.078), (0, 0, -1), P.black_plastic(), 40)])
detail("Cabinet", "EarphoneJack",
       [cylinder(0.006, 0.004, (0.301, -0.06, 0.0), "x", P.chrome()),
        cylinder(0.0025, 0.005, (0.302, -0.06, 0.0), "x", P.black_plastic())])

# ---- knobs: their frame is turned so that local -y faces the player
def knob(radius, body, cap):
    d = 0.012
    prof = [(0, d), (radius, d), (radius, d * 0.35), (radius * 0.92, d * 0.1),
            (radius * 0.86, -d * 0.7), (radius * 0.8, -d), (0, -d)]
    shapes = [lathe(prof, mat=body, segments=40)]
    # Grip ridges around the side.
    for i in range(24):
        a = 2 * math.pi * i / 24
        r = radius * 0.9
        b = box((0.0022, d * 1.2, 0.0022), (r * math.cos(a), -d * 0.25, r * math.sin(a)), body)
        b.data.transform(__import__("mathutils").Matrix.Identity(4))
        shapes.append(b)
    return shapes


part("TuningKnob", knob(0.03, cream, None))
detail("TuningKnob", "TuningKnobCap", [cylinder(0.016, 0.003, (0, -0.0125, 0), "y", P.chrome(),
                                                bevel=0.001)])
detail("TuningKnob", "TuningKnobMark",
       [box((0.003, 0.002, 0.012), (0, -0.0135, 0.02), P.black_plastic())])
part("VolumeKnob", knob(0.0225, P.black_plastic(), None))
detail("VolumeKnob", "VolumeKnobCap", [cylinder(0.012, 0.003, (0, -0.0125, 0), "y", P.chrome(),
                                                bevel=0.001)])
detail("VolumeKnob", "VolumeKnobMark",
       [box((0.0025, 0.002, 0.009), (0, -0.0135, 0.014), cream)])

# ---- the lit dial and its scale
dial = part("Dial", [box((0.12, 0.03, 0.004), mat=dial_glass)])
dial["keep_look"] = True
detail("Dial", "DialScale",
       array(lambda i: box((0.0012, 0.008 if i % 2 else 0.013, 0.001),
                           (-0.054, 0.004 if i % 2 else 0.0015, -0.0025), P.ink()), 19, (0.006, 0, 0))
       + [box((0.11, 0.001, 0.001), (0, -0.003, -0.0025), P.ink())])
detail("Dial", "DialNeedle", [box((0.0015, 0.026, 0.001), (0.012, 0, -0.0032), red)])

# ---- antenna, telescopic (0.15 long, centred on its frame)
part("Antenna", [cylinder(0.006, 0.06, (0, -0.045, 0), "y", P.chrome(), segments=16),
                 cylinder(0.0045, 0.055, (0, 0.0125, 0), "y", P.chrome(), segments=16),
                 cylinder(0.003, 0.05, (0, 0.05, 0), "y", P.chrome(), segments=16),
                 sphere(0.0045, (0, 0.075, 0), P.chrome(), segments=12)])

# ---- carrying handle
part("Handle", [box((0.27, 0.018, 0.03), mat=leather, bevel=0.008, segments=3),
                cylinder(0.011, 0.014, (-0.14, 0, 0), "x", P.chrome(), bevel=0.003),
                cylinder(0.011, 0.014, (0.14, 0, 0), "x", P.chrome(), bevel=0.003)])

# ---- the speaker grille: a brass frame, bars over cloth
bars = array(lambda i: box((0.29, 0.006, 0.004), (0, -0.084, -0.004), P.brass(), bevel=0.0015),
             15, (0, 0.012, 0))
part("FrontGrille/GrilleMesh",
     [difference(box((0.32, 0.2, 0.01), (0, 0, 0), P.brass(), bevel=0.004),
                 box((0.296, 0.178, 0.05), (0, 0, 0))),
      box((0.3, 0.182, 0.002), (0, 0, 0.003), cloth)] + bars)
part("FrontGrille/Badge",
     [lathe([(0, 0.005), (0.015, 0.005), (0.015, 0.0), (0.012, -0.004), (0.0, -0.005)],
            (0, 0, 0), (0, 0, 1), P.brass(), 32),
      tube(0.0115, 0.009, 0.002, (0, 0, -0.005), (0, 0, 1), walnut, 32)])

# ---- back panel with vents; its screws go through the two corners
panel = box((0.56, 0.22, 0.008), mat=hardboard, bevel=0.002)
for row in range(3):
    for col in range(8):
        difference(panel, box((0.03, 0.008, 0.03), (-0.105 + 0.03 * col, 0.03 - 0.025 * row, 0)))
part("BackPanel", [panel])
detail("BackPanel", "Label", [box((0.1, 0.05, 0.001), (0.16, -0.05, 0.0045), P.paper())]
       + array(lambda i: box((0.08 - 0.02 * (i % 2), 0.003, 0.0005), (0.155, -0.034 - 0.009 * i,
                                                                     0.005), P.ink()), 4, (0, 0, 0)))

# ---- battery compartment underneath
part("BatteryCover", [box((0.22, 0.008, 0.14), mat=P.black_plastic(), bevel=0.002)]
     + array(lambda i: box((0.004, 0.003, 0.05), (-0.09, -0.005, 0), P.black_plastic()), 6,
             (0.008, 0, 0)))


def cell():
    return [cylinder(0.0142, 0.046, (0, -0.003, 0), "y", cell_wrap, bevel=0.0015),
            cylinder(0.0143, 0.01, (0, 0.024, 0), "y", P.black_plastic()),
            cylinder(0.012, 0.002, (0, -0.027, 0), "y", P.steel()),
            cylinder(0.0045, 0.003, (0, 0.03, 0), "y", P.steel(), bevel=0.001)]


part("Battery1", cell())
part("Battery2", cell())

# ---- the two screws that hold the back: heads outside, threads inside
for i in (1, 2):
    part(f"ScrewHead{i}", [screw((0, -0.004, 0), "y", 0.011, P.chrome(), "cross")])
    thread = [(0.0015, -0.012)]
    for k in range(12):
        y = -0.011 + k * 0.002
        thread += [(0.004, y), (0.003, y + 0.001)]
    thread += [(0.003, 0.012), (0, 0.012)]
    part(f"Screw{i}", [lathe([(0, -0.012)] + thread, mat=P.steel(), segments=16)])

export(out_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels",
                             "workbench", "radio.gltf")))
