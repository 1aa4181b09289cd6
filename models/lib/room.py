"""The room every level stands in: a floor of planks, plastered walls with a skirting
board, a window in the back wall letting in the daylight, and the furniture the model
stands on, its top at 0.375 m (the levels' table collider). Two furnishings: a workshop
(a workbench before a pegboard of tools) and a kitchen (a counter with cupboards and a
tiled splashback)."""

import palette as P
from shapes import box, cylinder, difference, material, part, sphere

TOP = 0.375  # the height of the surface models stand on


def _walls():
    plaster = material("Plaster", (0.86, 0.84, 0.8), roughness=0.9)
    planks = material("Floor planks", (0.55, 0.4, 0.26), roughness=0.6)
    planks_dark = material("Floor planks dark", (0.47, 0.33, 0.21), roughness=0.6)
    skirting = material("Skirting", (0.95, 0.95, 0.93), roughness=0.5)
    frame = material("Window frame", (0.95, 0.95, 0.94), roughness=0.4)
    sky = material("Window sky", (0.75, 0.85, 1.0), roughness=1.0, emission=(0.75, 0.85, 1.0))
    floor = [box((0.2, 0.02, 5.0), (-2.4 + 0.2 * i, -0.01, 0), planks if i % 2 else planks_dark)
             for i in range(25)]
    part("Floor", floor, name="Floor")
    back = box((5.0, 2.8, 0.1), (0, 1.4, 1.6), plaster)
    difference(back, box((1.2, 1.0, 0.4), (0.6, 1.25, 1.6)))
    part("Walls", [back, box((0.1, 2.8, 5.0), (-2.5, 1.4, 0), plaster),
                   box((0.1, 2.8, 5.0), (2.5, 1.4, 0), plaster),
                   box((5.0, 2.8, 0.1), (0, 1.4, -2.5), plaster),
                   box((5.0, 0.1, 5.0), (0, 2.85, 0), plaster)], name="Walls")
    part("Skirting", [box((5.0, 0.1, 0.02), (0, 0.05, 1.54), skirting, bevel=0.005),
                      box((0.02, 0.1, 5.0), (-2.44, 0.05, 0), skirting, bevel=0.005),
                      box((0.02, 0.1, 5.0), (2.44, 0.05, 0), skirting, bevel=0.005)],
         name="Skirting")
    part("Window", [box((1.3, 0.06, 0.12), (0.6, 0.72, 1.58), frame, bevel=0.01),
                    box((1.3, 0.06, 0.12), (0.6, 1.78, 1.58), frame, bevel=0.01),
                    box((0.06, 1.1, 0.12), (0.0, 1.25, 1.58), frame, bevel=0.01),
                    box((0.06, 1.1, 0.12), (1.2, 1.25, 1.58), frame, bevel=0.01),
                    box((0.04, 1.0, 0.06), (0.6, 1.25, 1.6), frame),
                    box((1.2, 0.04, 0.06), (0.6, 1.25, 1.6), frame),
                    box((1.4, 0.04, 0.2), (0.6, 0.69, 1.5), frame, bevel=0.01),
                    box((1.2, 1.0, 0.01), (0.6, 1.25, 1.64), sky)], name="Window")


def workshop():
    _walls()
    oak = material("Bench oak", (0.62, 0.45, 0.28), roughness=0.55)
    oak_dark = material("Bench oak dark", (0.5, 0.35, 0.2), roughness=0.6)
    pegboard = material("Pegboard", (0.7, 0.56, 0.38), roughness=0.85)
    red = material("Tool red", (0.75, 0.12, 0.08), roughness=0.4)
    handle = material("Tool handle", (0.85, 0.62, 0.3), roughness=0.5)
    top = [box((0.1, 0.05, 0.9), (-0.75 + 0.1 * i, TOP - 0.025, 0),
               oak if i % 2 else oak_dark, bevel=0.003) for i in range(16)]
    legs = [box((0.07, TOP - 0.05, 0.07), (x, (TOP - 0.05) / 2, z), oak_dark, bevel=0.006)
            for x in (-0.74, 0.74) for z in (-0.38, 0.38)]
    shelf = [box((1.5, 0.025, 0.76), (0, 0.09, 0), oak_dark, bevel=0.004),
             box((1.5, 0.06, 0.04), (0, TOP - 0.08, -0.41), oak, bevel=0.005)]
    drawer = [box((0.4, 0.08, 0.02), (0.45, TOP - 0.1, -0.44), oak, bevel=0.004),
              box((0.12, 0.015, 0.02), (0.45, TOP - 0.1, -0.455), P.steel(), bevel=0.005)]
    part("Workbench", top + legs + shelf + drawer, name="Workbench")
    board = box((1.4, 0.7, 0.02), (-0.7, 0.95, 1.54), pegboard)
    holes = [box((0.007, 0.007, 0.002), (-1.35 + 0.05 * i, 0.65 + 0.05 * j, 1.529), P.ink())
             for i in range(27) for j in range(13)]
    part("Pegboard", [board] + holes, name="Pegboard")
    tools = [
        # a hammer
        box((0.03, 0.3, 0.02), (-1.2, 0.92, 1.5), handle, bevel=0.008),
        box((0.12, 0.035, 0.035), (-1.2, 1.08, 1.5), P.steel(), bevel=0.006),
        # screwdrivers
        cylinder(0.012, 0.1, (-0.95, 1.05, 1.5), "y", red, bevel=0.004),
        cylinder(0.003, 0.14, (-0.95, 0.93, 1.5), "y", P.steel()),
        cylinder(0.012, 0.1, (-0.85, 1.05, 1.5), "y", P.black_plastic(), bevel=0.004),
        cylinder(0.003, 0.12, (-0.85, 0.94, 1.5), "y", P.steel()),
        # a saw
        box((0.45, 0.12, 0.004), (-0.45, 0.85, 1.52), P.steel()),
        box((0.12, 0.14, 0.03), (-0.17, 0.86, 1.51), handle, bevel=0.01),
        # pliers
        box((0.02, 0.16, 0.012), (-0.66, 1.1, 1.51), red, bevel=0.005),
        box((0.02, 0.16, 0.012), (-0.62, 1.1, 1.51), red, bevel=0.005),
        # a roll of tape
        cylinder(0.05, 0.03, (-1.05, 0.75, 1.5), "z", material("Tape", (0.9, 0.75, 0.2),
                                                              roughness=0.6), bevel=0.005)]
    part("Tools", tools, name="Tools")


def kitchen():
    _walls()
    worktop = material("Worktop", (0.86, 0.84, 0.79), roughness=0.35)
    cupboard = material("Cupboard", (0.36, 0.5, 0.48), roughness=0.45)
    tile = material("Tile", (0.94, 0.94, 0.92), roughness=0.2)
    grout = material("Grout", (0.7, 0.7, 0.68), roughness=0.9)
    part("Counter", [box((1.4, 0.05, 0.7), (0, TOP - 0.025, 0), worktop, bevel=0.006),
                     box((1.36, TOP - 0.1, 0.62), (0, (TOP - 0.1) / 2 + 0.05, 0.03), cupboard),
                     box((1.3, 0.05, 0.55), (0, 0.025, 0.06), P.black_plastic())]
         + [box((0.33, TOP - 0.14, 0.02), (-0.51 + 0.34 * i, (TOP - 0.1) / 2 + 0.05, -0.3),
                cupboard, bevel=0.008) for i in range(4)]
         + [box((0.012, 0.08, 0.02), (-0.38 + 0.34 * i - (0.26 if i % 2 == 0 else 0),
                                      TOP - 0.09, -0.315), P.chrome(), bevel=0.005)
            for i in range(4)], name="Counter")
    part("Splashback", [box((1.9, 0.6, 0.012), (-0.4, 0.67, 1.545), grout)]
         + [box((0.098, 0.098, 0.01), (-1.3 + 0.1 * i, 0.42 + 0.1 * j, 1.535), tile)
            for i in range(19) for j in range(5)], name="Splashback")
    part("Shelf", [box((0.8, 0.025, 0.2), (-0.9, 1.3, 1.45), worktop, bevel=0.004),
                   cylinder(0.05, 0.14, (-1.15, 1.38, 1.45), "y", material(
                       "Jar", (0.85, 0.6, 0.3), roughness=0.3), bevel=0.01),
                   cylinder(0.045, 0.12, (-0.95, 1.37, 1.45), "y", P.chrome(), bevel=0.01),
                   sphere(0.05, (-0.7, 1.36, 1.45), material("Fruit", (0.8, 0.5, 0.1),
                                                             roughness=0.5))], name="Shelf")
