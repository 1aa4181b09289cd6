"""The torch: an anodised aluminium flashlight with a rubber grip, a knurled head with a
chrome reflector, a bulb and a glass lens, two cells inside on a coil spring, a tail cap,
a maker's sticker, its display stand and price tag. Run by scripts/make_models.sh.

The torch lies along its frame's x; each part's own frame is turned so that it runs along
local y (towards the tail for the body, the cells and the cap; towards the head for the
head parts)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))

import palette as P  # noqa: E402
from shapes import (array, box, cylinder, detail, export, helix, lathe, material,  # noqa: E402
                    out_path, part, reset, rings, sphere, tube)

reset()
anodised = material("Anodised blue", (0.12, 0.16, 0.26), metallic=0.9, roughness=0.35)
grip = material("Grip rubber", (0.07, 0.07, 0.08), roughness=0.85)
cell_green = material("Cell green", (0.1, 0.38, 0.16), roughness=0.35)
cell_gold = material("Cell gold", (0.85, 0.68, 0.25), metallic=0.6, roughness=0.35)
glass = material("Lens glass", (0.85, 0.92, 1.0, 0.3), roughness=0.05)
bulb_glass = material("Bulb glass", (1.0, 0.96, 0.75), roughness=0.1)
yellow = material("Sticker yellow", (0.96, 0.78, 0.1), roughness=0.6)
red = material("Red", (0.8, 0.1, 0.08), roughness=0.5)
stand_grey = material("Stand plastic", (0.22, 0.22, 0.24), roughness=0.5)
tag_card = material("Tag card", (0.96, 0.95, 0.9), roughness=0.8)

# ---- body: a hollow tube 0.24 long, its tail towards +y
part("Torch/Barrel", [tube(0.03, 0.026, 0.24, mat=anodised, segments=40),
                      tube(0.0305, 0.028, 0.004, (0, -0.118, 0), "y", P.chrome(), 40)]
     + rings(0.03, 0.0012, 6, 0.04, (0, -0.09, 0), anodised, 40))
detail("Torch/Barrel", "SwitchBoot",
       [lathe([(0, 0.0), (0.009, 0.0), (0.008, 0.004), (0.0, 0.005)], (0.0295, -0.075, 0),
              (1, 0, 0), P.rubber(), 24)])
part("Torch/Grip", [tube(0.031, 0.0295, 0.1, mat=grip, segments=40)]
     + rings(0.031, 0.0015, 10, 0.09, (0, 0, 0), grip, 40))

# ---- the coil spring that pushes the cells forwards (its frame squashes it)
part("Torch/Spring/Coil", [helix(0.011, 0.0012, 6, 0.038, mat=P.steel())])


def cell(path):
    part(path + "/Cell", [cylinder(0.014, 0.066, (0, 0.001, 0), "y", cell_green, bevel=0.0015),
                          tube(0.01405, 0.0135, 0.02, (0, -0.024, 0), "y", cell_gold, 32),
                          cylinder(0.011, 0.002, (0, 0.034, 0), "y", P.steel())])
    part(path + "/Terminal", [cylinder(0.005, 0.004, mat=P.steel(), bevel=0.0012, segments=20)])


cell("Torch/Battery1")
cell("Torch/Battery2")

# ---- tail cap (0.065 across, 0.03 deep) with a lanyard loop
part("Torch/TailCap/Cap", [cylinder(0.0325, 0.03, mat=anodised, bevel=0.004, segments=40)]
     + rings(0.0325, 0.001, 8, 0.018, (0, -0.004, 0), anodised, 40))
detail("Torch/TailCap/Cap", "TailButton",
       [cylinder(0.012, 0.006, (0, 0.016, 0), "y", P.rubber(), bevel=0.002)])
part("Torch/TailCap/Needle", [box((0.004, 0.002, 0.04), mat=red, bevel=0.0008)])

# ---- head: reflector, bulb in its socket, bezel and lens (their frames face +y forward)
part("Torch/Reflector", [lathe([(0.006, -0.004), (0.012, -0.0035), (0.02, -0.001),
                                (0.025, 0.004), (0.0255, 0.004), (0.0065, -0.0045)],
                               mat=P.chrome(), segments=40, cap=False)])
bulb = part("Torch/Bulb", [sphere(0.006, mat=bulb_glass, segments=16)])
detail("Torch/Bulb", "Filament", [helix(0.0012, 0.00025, 4, 0.004, mat=P.steel())])
part("Torch/BulbHolder/Socket",
     [cylinder(0.01, 0.03, mat=cell_gold, bevel=0.001, segments=24)]
     + rings(0.01, 0.0006, 5, 0.02, (0, -0.004, 0), cell_gold, 24))
part("Torch/Bezel/Ring",
     [lathe([(0.027, -0.02), (0.031, -0.02), (0.0375, 0.012), (0.0375, 0.02), (0.0335, 0.02),
             (0.0335, 0.016), (0.027, -0.012), (0.027, -0.02)], mat=anodised, segments=48,
            cap=False)]
     + rings(0.0372, 0.0008, 5, 0.012, (0, 0.013, 0), anodised, 48))
part("Torch/Lens/Glass", [cylinder(0.0275, 0.004, mat=glass, bevel=0.001, segments=40)])
detail("Torch/Lens/Glass", "LensRing", [tube(0.0278, 0.0255, 0.005, mat=P.chrome(), segments=40)])

# ---- the maker's sticker on top of the body
part("Torch/Sticker/Label", [box((0.06, 0.002, 0.03), mat=yellow, bevel=0.0005),
                             box((0.05, 0.0025, 0.004), (0, 0, -0.006), P.ink()),
                             box((0.035, 0.0025, 0.003), (-0.0075, 0, 0.004), P.ink())])

# ---- the display stand and its price tag
part("Stand", [box((0.04, 0.144, 0.06), mat=stand_grey, bevel=0.006, segments=3),
               box((0.046, 0.01, 0.066), (0, -0.067, 0), stand_grey, bevel=0.003)])
detail("Stand", "Cradle", [tube(0.034, 0.03, 0.05, (0, 0.074, 0), "x", P.rubber(), 32)])
part("PriceTag/Card", [box((0.045, 0.002, 0.03), mat=tag_card, bevel=0.0005),
                       box((0.03, 0.0025, 0.006), (0.002, 0, 0.002), red),
                       tube(0.0035, 0.002, 0.0026, (-0.016, 0, 0), "y", P.steel(), 16)])

export(out_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels",
                             "torch", "torch.gltf")))
