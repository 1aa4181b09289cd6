# Builds the glass lift level's model: an open steel tower on a paved plaza, and the lift
# cabin that rides up and down it with the player inside, with the luggage, the folding
# bench, the lantern and the call panel that come out of it. Each piece is one named mesh
# centred on its own origin (the level file places them).
# Run: blender -b --factory-startup -P models/glass_lift.py
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bmesh  # noqa: E402
import bpy  # noqa: E402
from mathutils import Euler  # noqa: E402

from bmesh_parts import add_beam, add_box, add_cylinder, finish, material  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels", "glass_lift")

bpy.ops.wm.read_factory_settings(use_empty=True)


STEEL = material("TowerSteel", (0.72, 0.18, 0.12), 0.45, 0.6)
DARK_STEEL = material("DarkSteel", (0.2, 0.21, 0.23), 0.4, 0.8)
STONE = material("Paving", (0.58, 0.56, 0.52), 0.9)
STONE_DARK = material("PavingDark", (0.42, 0.41, 0.39), 0.9)
OAK = material("Oak", (0.55, 0.38, 0.2), 0.6)
BRASS = material("Brass", (0.78, 0.62, 0.28), 0.3, 0.9)
LEATHER = material("Leather", (0.42, 0.22, 0.1), 0.7)
BLUE = material("CaseBlue", (0.12, 0.25, 0.5), 0.5)
CREAM = material("Cream", (0.9, 0.86, 0.74), 0.7)
GLASS = material("LampGlass", (0.95, 0.88, 0.6), 0.1)
RED = material("ButtonRed", (0.8, 0.1, 0.08), 0.4)


def tower():
    # Four corner posts, X bracing on three faces every two metres, the open front where
    # the cabin is boarded, and a deck on top. The origin is on the ground at its centre.
    bm = bmesh.new()
    h, s = 14.0, 1.75
    for x in (-s, s):
        for y in (-s, s):
            add_box(bm, (x, y, h / 2), (0.16, 0.16, h), 0)
    for z0 in range(0, 14, 2):
        z1 = z0 + 2
        for (ax, ay), (bx, by) in (((-s, s), (s, s)), ((-s, -s), (-s, s)), ((s, -s), (s, s))):
            add_beam(bm, (ax, ay, z0), (bx, by, z1), 0.06, 1)
            add_beam(bm, (bx, by, z0), (ax, ay, z1), 0.06, 1)
        add_box(bm, (0, s, z1), (2 * s, 0.12, 0.12), 0)
        add_box(bm, (-s, 0, z1), (0.12, 2 * s, 0.12), 0)
        add_box(bm, (s, 0, z1), (0.12, 2 * s, 0.12), 0)
    add_box(bm, (0, 0, h + 0.1), (2 * s + 0.6, 2 * s + 0.6, 0.2), 1)
    for x in (-s - 0.25, s + 0.25):
        add_box(bm, (x, 0, h + 0.7), (0.06, 2 * s + 0.5, 0.06), 0)
    # Guide rails the cabin runs on.
    for x in (-1.45, 1.45):
        add_box(bm, (x, 0.0, h / 2), (0.05, 0.12, h), 1)
    return finish("Tower", bm, [STEEL, DARK_STEEL])


def plaza():
    # Paving in two shades around the tower's foot, with a kerb at the edge.
    bm = bmesh.new()
    add_box(bm, (0, 0, -0.1), (16, 16, 0.2), 1)
    n = 8
    for i in range(n):
        for j in range(n):
            if (i + j) % 2 == 0:
                add_box(bm, (-7 + i * 2, -7 + j * 2, 0.003), (1.94, 1.94, 0.01), 0)
    for k in (-8, 8):
        add_box(bm, (k, 0, 0.1), (0.3, 16.3, 0.2), 1)
        add_box(bm, (0, k, 0.1), (16.3, 0.3, 0.2), 1)
    return finish("Plaza", bm, [STONE, STONE_DARK])


def cabin():
    # An open cage: oak floor, steel roof, corner posts, a handrail on three sides and a
    # solid back wall. The origin is at the middle of the floor.
    bm = bmesh.new()
    w = 2.6
    add_box(bm, (0, 0, -0.06), (w, w, 0.12), 0)
    for i in range(6):
        add_box(bm, (-w / 2 + 0.22 + i * 0.43, 0, 0.002), (0.02, w - 0.1, 0.004), 3)
    add_box(bm, (0, 0, 2.45), (w, w, 0.1), 1)
    for x in (-w / 2 + 0.05, w / 2 - 0.05):
        for y in (-w / 2 + 0.05, w / 2 - 0.05):
            add_box(bm, (x, y, 1.2), (0.08, 0.08, 2.4), 1)
    add_box(bm, (0, -w / 2 + 0.04, 1.2), (w - 0.1, 0.04, 2.4), 2)  # back wall
    for z in (0.35, 1.0):
        add_box(bm, (-w / 2 + 0.05, 0, z), (0.05, w, 0.05), 1)
        add_box(bm, (w / 2 - 0.05, 0, z), (0.05, w, 0.05), 1)
    add_box(bm, (0, w / 2 - 0.05, 1.0), (w, 0.05, 0.05), 1)
    # Brass trim around the roof edge.
    for y in (-w / 2, w / 2):
        add_box(bm, (0, y, 2.38), (w, 0.03, 0.04), 4)
    return finish("Cabin", bm, [OAK, DARK_STEEL, CREAM, material("OakDark", (0.4, 0.26, 0.12)),
                                BRASS])


def suitcase(name, mat):
    # A hard case with corner caps, two straps and a handle on top.
    bm = bmesh.new()
    add_box(bm, (0, 0, 0), (0.56, 0.22, 0.4), 0)
    for x in (-0.2, 0.2):
        add_box(bm, (x, 0, 0), (0.04, 0.23, 0.41), 1)
    add_box(bm, (0, 0, 0.23), (0.16, 0.03, 0.05), 1)
    for x in (-0.25, 0.25):
        for z in (-0.17, 0.17):
            add_box(bm, (x, 0, z), (0.07, 0.235, 0.07), 2)
    return finish(name, bm, [mat, LEATHER, BRASS])


def hatbox():
    bm = bmesh.new()
    add_cylinder(bm, (0, 0, 0), 0.17, 0.22, "z", 32, 0)
    add_cylinder(bm, (0, 0, 0.12), 0.18, 0.04, "z", 32, 1)
    add_box(bm, (0, 0, 0.15), (0.02, 0.25, 0.02), 1)
    return finish("Hatbox", bm, [CREAM, LEATHER])


def bench():
    # A folding oak seat on two brass brackets.
    bm = bmesh.new()
    add_box(bm, (0, 0, 0), (1.2, 0.38, 0.05), 0)
    for x in (-0.5, 0.5):
        add_beam(bm, (x, 0.17, -0.02), (x, -0.17, -0.3), 0.03, 1)
        add_box(bm, (x, -0.17, -0.15), (0.03, 0.02, 0.3), 1)
    add_box(bm, (0, 0.19, 0), (1.2, 0.02, 0.07), 0)
    return finish("Bench", bm, [OAK, BRASS])


def lantern():
    # A brass lantern: cap, four frame bars, a glass body and a ring to hang it by.
    bm = bmesh.new()
    add_cylinder(bm, (0, 0, 0.13), 0.1, 0.05, "z", 16, 0, 0.04)
    add_cylinder(bm, (0, 0, 0), 0.07, 0.2, "z", 16, 1)
    for a in range(4):
        x, y = 0.075 * math.cos(a * math.pi / 2), 0.075 * math.sin(a * math.pi / 2)
        add_box(bm, (x, y, 0), (0.015, 0.015, 0.22), 0)
    add_cylinder(bm, (0, 0, -0.12), 0.08, 0.03, "z", 16, 0)
    add_cylinder(bm, (0, 0, 0.19), 0.03, 0.06, "z", 12, 0)
    return finish("Lantern", bm, [BRASS, GLASS])


def call_panel():
    # The cabin's call panel: a brass plate with three red buttons.
    bm = bmesh.new()
    add_box(bm, (0, 0, 0), (0.05, 0.26, 0.4), 0)
    for z in (-0.1, 0.0, 0.1):
        add_cylinder(bm, (-0.035, 0, z), 0.03, 0.02, "x", 16, 1)
    return finish("CallPanel", bm, [BRASS, RED])


def pulley():
    # The head wheel on the tower's deck that the cables run over.
    bm = bmesh.new()
    add_cylinder(bm, (0, 0, 0), 0.45, 0.12, "x", 40, 0)
    add_cylinder(bm, (0, 0, 0), 0.12, 0.2, "x", 16, 1)
    for a in range(6):
        ang = a * math.pi / 3
        add_beam(bm, (0, 0, 0), (0, 0.4 * math.cos(ang), 0.4 * math.sin(ang)), 0.04, 1)
    for y in (-0.35, 0.35):
        add_box(bm, (0, y, -0.35), (0.3, 0.08, 0.7), 1)
    return finish("Pulley", bm, [DARK_STEEL, STEEL])


def cable(name, length):
    bm = bmesh.new()
    add_cylinder(bm, (0, 0, 0), 0.015, length, "z", 8, 0)
    return finish(name, bm, [DARK_STEEL])


def counterweight():
    bm = bmesh.new()
    add_box(bm, (0, 0, 0), (0.5, 0.3, 1.2), 0)
    for z in (-0.4, 0.0, 0.4):
        add_box(bm, (0, 0, z), (0.52, 0.32, 0.04), 1)
    add_box(bm, (0, 0, 0.64), (0.1, 0.1, 0.08), 1)
    return finish("Counterweight", bm, [material("Concrete", (0.5, 0.5, 0.48)), DARK_STEEL])


def booth():
    # The ticket booth by the tower's foot: a small hut with a window and a sloped roof.
    bm = bmesh.new()
    add_box(bm, (0, 0, 1.1), (1.6, 1.4, 2.2), 0)
    add_box(bm, (0, -0.71, 1.3), (1.0, 0.04, 0.7), 1)
    add_box(bm, (0, 0, 2.3), (1.9, 1.7, 0.16), 2)
    add_box(bm, (0, -0.75, 0.95), (1.1, 0.25, 0.06), 2)
    return finish("Booth", bm, [CREAM, GLASS, STEEL])


def sign():
    bm = bmesh.new()
    add_box(bm, (0, 0, 1.0), (0.08, 0.08, 2.0), 0)
    add_box(bm, (0, 0, 2.2), (1.4, 0.06, 0.5), 1)
    add_box(bm, (0, -0.035, 2.2), (1.2, 0.01, 0.3), 2)
    return finish("Sign", bm, [DARK_STEEL, STEEL, CREAM])


def bollard(name):
    bm = bmesh.new()
    add_cylinder(bm, (0, 0, 0.45), 0.1, 0.9, "z", 16, 0)
    add_cylinder(bm, (0, 0, 0.92), 0.12, 0.06, "z", 16, 1)
    add_cylinder(bm, (0, 0, 0.7), 0.105, 0.08, "z", 16, 2)
    return finish(name, bm, [DARK_STEEL, BRASS, RED])


def planter(name):
    bm = bmesh.new()
    add_box(bm, (0, 0, 0.3), (0.9, 0.9, 0.6), 0)
    add_box(bm, (0, 0, 0.58), (0.8, 0.8, 0.06), 1)
    for x, y, r in ((-0.15, 0.1, 0.3), (0.18, -0.1, 0.25), (0, 0, 0.35)):
        add_cylinder(bm, (x, y, 0.8 + r * 0.5), r, r * 1.4, "z", 12, 2, r * 0.3)
    return finish(name, bm, [STONE_DARK, material("Soil", (0.25, 0.17, 0.1)),
                             material("Leaves", (0.2, 0.45, 0.18))])


def parcel():
    # A paper parcel tied with string.
    bm = bmesh.new()
    add_box(bm, (0, 0, 0), (0.34, 0.26, 0.18), 0)
    add_box(bm, (0, 0, 0), (0.35, 0.02, 0.19), 1)
    add_box(bm, (0, 0, 0), (0.02, 0.27, 0.19), 1)
    return finish("Parcel", bm, [material("BrownPaper", (0.66, 0.5, 0.32)), CREAM])


def umbrella():
    # A furled umbrella with a crook handle.
    bm = bmesh.new()
    add_cylinder(bm, (0, 0, 0), 0.05, 0.6, "z", 12, 0, 0.015)
    add_cylinder(bm, (0, 0, -0.4), 0.012, 0.25, "z", 8, 1)
    add_cylinder(bm, (0, 0, 0.33), 0.008, 0.08, "z", 6, 1)
    add_beam(bm, (0, 0, -0.52), (0.06, 0, -0.58), 0.025, 2)
    add_beam(bm, (0.06, 0, -0.58), (0.1, 0, -0.5), 0.025, 2)
    return finish("Umbrella", bm, [material("UmbrellaGreen", (0.1, 0.3, 0.2)), DARK_STEEL, OAK])


tower()
plaza()
pulley()
cable("CableLeft", 5.0)
cable("CableRight", 5.0)
counterweight()
booth()
sign()
for i in range(1, 5):
    bollard("Bollard%d" % i)
planter("Planter1")
planter("Planter2")
parcel()
umbrella()
cabin()
suitcase("SuitcaseBrown", LEATHER)
suitcase("SuitcaseBlue", BLUE)
hatbox()
bench()
lantern()
call_panel()

os.makedirs(OUT, exist_ok=True)
bpy.ops.export_scene.gltf(filepath=os.path.join(OUT, "glass_lift.gltf"), export_format="GLTF_EMBEDDED",
                          export_yup=True, export_apply=True)
