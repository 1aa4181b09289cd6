"""The desk fan: a cream enamel base with a speed dial, a chrome stem, a rounded motor
housing with vents, three translucent blue blades on a hub under a chrome spinner, a wire
guard with its rim and badge held by four clips, a back cover with a latch, a cord through
a screwed grommet, and its instruction booklet. Run by scripts/make_models.sh."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))

import palette as P  # noqa: E402
from shapes import (array, box, cylinder, detail, difference, export, lathe, material,  # noqa: E402
                    out_path, part, reset, screw, sphere, transformed, tube)

reset()
enamel = material("Cream enamel", (0.92, 0.9, 0.84), roughness=0.35)
blade_blue = material("Blade blue", (0.25, 0.5, 0.8, 0.75), roughness=0.25)
grey = material("Cover grey", (0.55, 0.57, 0.6), metallic=0.3, roughness=0.45)
badge_red = material("Badge red", (0.8, 0.18, 0.12), roughness=0.4)
booklet = material("Booklet cover", (0.9, 0.88, 0.8), roughness=0.8)
booklet_blue = material("Booklet print", (0.2, 0.4, 0.7), roughness=0.7)
white = material("White", (0.96, 0.96, 0.95), roughness=0.5)

# ---- base, stem and motor housing
part("Fan/Base", [box((0.22, 0.03, 0.18), mat=enamel, bevel=0.012, segments=4),
                  box((0.2, 0.004, 0.16), (0, -0.013, 0), P.rubber(), bevel=0.002)])
for i, (x, z) in enumerate(((-0.09, -0.07), (0.09, -0.07), (-0.09, 0.07), (0.09, 0.07))):
    detail("Fan/Base", f"Foot{i + 1}", [cylinder(0.01, 0.004, (x, -0.016, z), "y", P.rubber(),
                                                 bevel=0.0015)])
detail("Fan/Base", "BaseTrim", [box((0.224, 0.004, 0.184), (0, 0.004, 0), P.chrome(),
                                    bevel=0.0015)])
detail("Fan/Base", "SpeedMarks",
       [box((0.0015, 0.001, 0.006), (0.045 + 0.02 * math.cos(a), 0.0155,
                                     -0.065 + 0.02 * math.sin(a)), P.ink())
        for a in (math.radians(d) for d in (100, 140, 180, 220))])
part("Fan/Stem", [cylinder(0.0125, 0.2, mat=P.chrome(), segments=24)])
detail("Fan/Stem", "StemCollar", [cylinder(0.018, 0.02, (0, -0.09, 0), "y", enamel, bevel=0.005),
                                  cylinder(0.016, 0.016, (0, 0.095, 0), "y", enamel,
                                           bevel=0.004)])
detail("Fan/Stem", "TiltKnob", [cylinder(0.008, 0.01, (0.016, 0.095, 0), "x", P.black_plastic(),
                                         bevel=0.002)])
# The housing's frame turns local y to the back of the fan.
part("Fan/Housing", [lathe([(0.0, -0.045), (0.03, -0.045), (0.046, -0.035), (0.05, -0.015),
                            (0.05, 0.015), (0.045, 0.035), (0.03, 0.045), (0.0, 0.045)],
                           mat=enamel, segments=40)])
vents = [box((0.004, 0.02, 0.05), (x, 0.03, 0.0), P.black_plastic()) for x in
         (-0.024, -0.016, -0.008, 0.0, 0.008, 0.016, 0.024)]
detail("Fan/Housing", "Vents", [transformed(v, (0, 0, 0), (0, 0.012, 0)) for v in vents])
detail("Fan/Housing", "Shaft", [cylinder(0.004, 0.02, (0, -0.052, 0), "y", P.steel())])

# ---- the blade: hub and three pitched vanes
part("Fan/Blade/Hub", [cylinder(0.0175, 0.02, mat=blade_blue, bevel=0.004)])
for i in (1, 2, 3):
    part(f"Fan/Blade/Vane{i}/Sheet",
         [sphere(1.0, mat=blade_blue, scale=(0.026, 0.048, 0.002), segments=24),
          box((0.012, 0.02, 0.004), (0, -0.04, 0), blade_blue, bevel=0.001)])
part("Fan/Spinner/Nut", [lathe([(0, -0.008), (0.015, -0.008), (0.015, -0.002), (0.012, 0.004),
                                (0.007, 0.007), (0, 0.008)], mat=P.chrome(), segments=32)])
part("Fan/Spinner/Wing", [box((0.06, 0.01, 0.004), mat=P.chrome(), bevel=0.0015),
                          box((0.018, 0.008, 0.012), (-0.025, -0.001, 0), P.chrome(),
                              bevel=0.002)])

# ---- the guard: wire rings and spokes in front of the blade
wires = [tube(r + 0.0012, r - 0.0012, 0.0024, (0, 0, 0), "z", P.chrome(), 48)
         for r in (0.03, 0.055, 0.08, 0.105, 0.128)]
for k in range(16):
    a = 2 * math.pi * k / 16
    w = cylinder(0.001, 0.1, (0, 0, 0), "x", P.chrome(), segments=6)
    transformed(w, (0, 0, math.degrees(a)), (0.078 * math.cos(a), 0.078 * math.sin(a), 0))
    wires.append(w)
wires.append(cylinder(0.02, 0.004, (0, 0, -0.001), "z", P.chrome(), bevel=0.0015))
part("Fan/Guard/Grille", wires)
part("Fan/Guard/GuardRim", [tube(0.136, 0.13, 0.008, mat=P.chrome(), segments=64)])
part("Fan/Guard/Badge", [cylinder(0.015, 0.004, mat=badge_red, bevel=0.001, segments=32),
                         box((0.02, 0.005, 0.003), (0, 0.0001, 0), white)])
for name in ("ClipTop", "ClipBottom", "ClipLeft", "ClipRight"):
    part(f"Fan/{name}/Tab", [box((0.024, 0.024, 0.012), (0, 0, 0.003), grey, bevel=0.004),
                             box((0.016, 0.016, 0.006), (0, 0, -0.006), P.steel(), bevel=0.002)])

# ---- back cover, its latch and the speed dial
cover = box((0.09, 0.115, 0.006), (0, -0.0575, 0), grey, bevel=0.002)
for row in range(5):
    difference(cover, box((0.06, 0.006, 0.02), (0, -0.03 - 0.014 * row, 0)))
part("Fan/BackCover/Panel", [cover])
part("Fan/CoverLatch/Slider", [box((0.04, 0.014, 0.01), mat=P.steel(), bevel=0.003)]
     + array(lambda i: box((0.002, 0.012, 0.002), (-0.008, 0, 0.0055), P.steel()), 5,
             (0.004, 0, 0)))
part("Fan/SpeedDial/Knob", [cylinder(0.013, 0.016, mat=P.black_plastic(), bevel=0.003,
                                     segments=32)]
     + [box((0.002, 0.012, 0.002), (0.013 * math.cos(a), 0, 0.013 * math.sin(a)),
            P.black_plastic()) for a in (2 * math.pi * k / 16 for k in range(16))])
part("Fan/SpeedDial/Mark", [box((0.003, 0.001, 0.008), mat=white)])

# ---- the cord, its grommet and the grommet's two screws
part("Fan/CordGrommet/Ring", [tube(0.011, 0.004, 0.006, mat=P.rubber(), segments=24)])
part("Fan/Cord", [cylinder(0.003, 0.06, mat=P.black_plastic(), segments=12, bevel=0.001, axis="x")])
for s in ("A", "B"):
    part(f"Fan/GrommetScrew{s}/Head", [screw((0, -0.004, 0), "y", 0.008, P.chrome(), "slot")])
    part(f"Fan/GrommetScrew{s}/Tab", [box((0.036, 0.012, 0.008), mat=grey, bevel=0.002)])

# ---- the instruction booklet
part("Manual/Booklet", [box((0.1, 0.012, 0.14), mat=booklet, bevel=0.002),
                        box((0.08, 0.0125, 0.03), (0, 0, 0.035), booklet_blue),
                        box((0.06, 0.0125, 0.006), (0, 0, -0.02), P.ink()),
                        box((0.07, 0.0125, 0.004), (0, 0, -0.035), P.ink())])

export(out_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels",
                             "desk_fan", "desk_fan.gltf")))
