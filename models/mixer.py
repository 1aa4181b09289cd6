"""The stand mixer: a red enamel body (base, column and tilting head with a chrome band),
a steel bowl on its seat with a lock lever and lamp, a balloon whisk on its shaft, a power
rocker, a lit lamp and display, a speed lever and dial, and behind a glass side window
the gear, piston and cooling fan that show the motor at work. Run by
scripts/make_models.sh."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))

import palette as P  # noqa: E402
from shapes import (box, cylinder, detail, export, lathe, material, out_path, part,  # noqa: E402
                    reset, sphere, transformed, tube, wire)

reset()
enamel = material("Red enamel", (0.72, 0.1, 0.08), roughness=0.22)
bowl_steel = material("Bowl steel", (0.8, 0.81, 0.83), metallic=1.0, roughness=0.22)
window = material("Window glass", (0.75, 0.88, 0.96, 0.3), roughness=0.05)
lamp_amber = material("Lamp amber", (0.9, 0.6, 0.1), roughness=0.2)
lamp_red = material("Lamp red", (0.8, 0.12, 0.1), roughness=0.2)
display_dark = material("Display", (0.05, 0.12, 0.06), roughness=0.2)
bar_green = material("Bar green", (0.2, 0.8, 0.3), roughness=0.3)
gear_brass = P.brass()


def keep(obj):
    """The level drives this part's look (a lamp, a display, a seat that changes colour)."""
    obj["keep_look"] = True
    return obj


# ---- body
part("Base", [box((0.36, 0.06, 0.26), mat=enamel, bevel=0.025, segments=4),
              box((0.34, 0.006, 0.24), (0, -0.028, 0), P.rubber(), bevel=0.002)])
detail("Base", "BaseTrim", [box((0.362, 0.006, 0.262), (0, 0.012, 0), P.chrome(), bevel=0.003)])
part("Column", [box((0.1, 0.3, 0.08), mat=enamel, bevel=0.03, segments=4)])
detail("Column", "HingePin", [cylinder(0.009, 0.112, (0, 0.13, 0.0), "x", P.chrome(),
                                       bevel=0.002)])
part("Head", [box((0.13, 0.09, 0.3), mat=enamel, bevel=0.04, segments=5)])
detail("Head", "HeadBand", [box((0.134, 0.012, 0.26), (0, -0.004, 0.0), P.chrome(),
                                bevel=0.004)])
detail("Head", "Nose", [cylinder(0.03, 0.012, (0, -0.01, -0.152), "z", P.chrome(), bevel=0.005)])
detail("Head", "Badge", [box((0.07, 0.018, 0.003), (0, 0.018, -0.149), P.chrome(), bevel=0.002),
                         box((0.06, 0.008, 0.0035), (0, 0.018, -0.149), P.ink())])
detail("Head", "Vents", [box((0.09, 0.004, 0.006), (0, 0.02 - 0.011 * i, 0.15), P.black_plastic())
                         for i in range(4)])
detail("Head", "BeaterSocket", [cylinder(0.02, 0.01, (0, -0.048, -0.08), "y", P.chrome(),
                                         bevel=0.003)])

# ---- beater shaft with its balloon whisk
part("Beater", [cylinder(0.006, 0.12, mat=P.steel(), segments=16),
                cylinder(0.015, 0.014, (0, 0.05, 0), "y", P.chrome(), bevel=0.004)])
loops = []
for k in range(4):
    a = math.pi * k / 4
    pts = []
    for i in range(24):
        t = 2 * math.pi * i / 24
        r = 0.033 * math.sin(t)
        y = 0.02 - 0.045 * (1 - math.cos(t)) * 0.5 - 0.035 * (1 - math.cos(t)) ** 2 * 0.25
        pts.append((r * math.cos(a), y, r * math.sin(a)))
    loops.append(wire(pts, 0.0011, P.steel(), True, 6))
loops.append(cylinder(0.007, 0.02, (0, 0.02, 0), "y", P.steel(), segments=16))
part("Beater/Whisk", loops)

# ---- bowl and seat
part("Bowl", [lathe([(0.0, -0.055), (0.06, -0.055), (0.085, -0.04), (0.098, -0.01),
                     (0.1, 0.05), (0.104, 0.055), (0.1, 0.057), (0.095, 0.05), (0.093, -0.01),
                     (0.08, -0.036), (0.058, -0.05), (0.0, -0.05)], mat=bowl_steel,
                    segments=48, cap=False)])
detail("Bowl", "BowlHandle",
       [wire([(0.095, 0.03, -0.02), (0.125, 0.02, -0.015), (0.13, -0.01, 0.0),
              (0.125, 0.02, 0.015), (0.095, 0.03, 0.02)], 0.004, bowl_steel, False, 10)])
keep(part("BowlSeat", [cylinder(0.085, 0.004, mat=P.aluminium(), bevel=0.0015, segments=48)]))
part("BowlLock", [box((0.05, 0.02, 0.03), mat=P.black_plastic(), bevel=0.006),
                  sphere(0.008, (0.022, 0.004, 0), P.black_plastic())])
keep(part("LockLamp", [sphere(1.0, mat=lamp_amber, scale=(0.007, 0.007, 0.003))]))
detail("LockLamp", "LockLampRing", [tube(0.009, 0.0068, 0.003, (0, 0, 0.0005), "z", P.chrome(),
                                         24)])

# ---- controls on the front of the base
part("PowerButton", [box((0.04, 0.025, 0.012), mat=P.black_plastic(), bevel=0.004),
                     transformed(box((0.034, 0.008, 0.004), (0, 0, 0), P.chrome(), bevel=0.0015),
                                 (12, 0, 0), (0, 0.005, -0.006))])
keep(part("LampLens", [sphere(1.0, mat=lamp_red, scale=(0.01, 0.01, 0.005))]))
detail("LampLens", "LampRing", [tube(0.0125, 0.0098, 0.004, (0, 0, 0.001), "z", P.chrome(), 24)])
keep(part("Display", [box((0.06, 0.024, 0.002), mat=display_dark)]))
detail("Display", "DisplayBezel", [
    box((0.068, 0.004, 0.004), (0, 0.014, 0.0005), P.black_plastic(), bevel=0.001),
    box((0.068, 0.004, 0.004), (0, -0.014, 0.0005), P.black_plastic(), bevel=0.001),
    box((0.004, 0.032, 0.004), (0.032, 0, 0.0005), P.black_plastic(), bevel=0.001),
    box((0.004, 0.032, 0.004), (-0.032, 0, 0.0005), P.black_plastic(), bevel=0.001)])
keep(part("SpeedBar/Bar", [box((0.02, 0.003, 0.01), mat=bar_green, bevel=0.0008)]))
detail("SpeedBar", "SpeedBarTrack", [box((0.024, 0.002, 0.012), (0.01, -0.001, 0), P.ink())])

# ---- speed lever and dial on the column's side
part("SpeedLever", [cylinder(0.004, 0.06, (0, 0, -0.005), "z", P.chrome(), segments=12),
                    sphere(0.008, (0, 0, -0.036), P.black_plastic())])
keep(part("SpeedDial", [box((0.002, 0.02, 0.06), mat=P.paper())]))
part("SpeedNeedle/NeedleMesh", [box((0.002, 0.02, 0.003), mat=P.paper(), bevel=0.0005)])

# ---- the works behind the side window
part("Gear", [tube(0.019, 0.004, 0.004, mat=gear_brass, segments=36),
              cylinder(0.005, 0.008, mat=P.steel(), segments=12)]
     # Teeth around the rim, each turned to point outwards.
     + [transformed(box((0.006, 0.004, 0.004), (0, 0, 0), gear_brass), (0, -20 * k, 0),
                    (0.021 * math.cos(math.radians(20 * k)), 0,
                     0.021 * math.sin(math.radians(20 * k))))
        for k in range(18)])
part("Piston", [cylinder(0.003, 0.03, mat=P.steel(), segments=12),
                cylinder(0.005, 0.008, (0, 0.013, 0), "y", P.chrome(), segments=12)])
part("FanBlades", [box((0.002, 0.03, 0.006), mat=P.black_plastic(), bevel=0.0008),
                   transformed(box((0.002, 0.03, 0.006), (0, 0, 0), P.black_plastic(),
                                   bevel=0.0008), (90, 0, 0)),
                   cylinder(0.004, 0.004, (0, 0, 0), "x", P.steel(), segments=12)])
part("SideWindow", [box((0.003, 0.12, 0.07), mat=window)])
detail("SideWindow", "WindowFrame", [
    box((0.004, 0.006, 0.078), (0, 0.063, 0), P.chrome(), bevel=0.0015),
    box((0.004, 0.006, 0.078), (0, -0.063, 0), P.chrome(), bevel=0.0015),
    box((0.004, 0.12, 0.006), (0, 0, 0.037), P.chrome(), bevel=0.0015),
    box((0.004, 0.12, 0.006), (0, 0, -0.037), P.chrome(), bevel=0.0015)])

export(out_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels",
                             "mixer", "mixer.gltf")))
