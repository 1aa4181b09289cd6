# Builds the crates level's model: a stack of six wooden crates, a wheelbarrow, a fuel can
# and a terracotta garden urn, each piece one named mesh centred on its own origin (the
# level file places them). The urn is one closed surface, so that a blast can cut it.
# Run: blender -b --factory-startup -P models/crates.py
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bmesh  # noqa: E402
import bpy  # noqa: E402

from bmesh_parts import add_box, add_cylinder, finish, material  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels", "crates")

bpy.ops.wm.read_factory_settings(use_empty=True)

PINE = material("Pine", (0.62, 0.44, 0.24))
PINE_DARK = material("PineDark", (0.42, 0.28, 0.14))
STEEL = material("Steel", (0.45, 0.47, 0.5), 0.4, 0.8)
GREEN = material("WheelbarrowGreen", (0.16, 0.42, 0.2), 0.5, 0.3)
RUBBER = material("Rubber", (0.05, 0.05, 0.05), 0.9)
RED = material("FuelRed", (0.75, 0.08, 0.05), 0.45, 0.2)
TERRACOTTA = material("Terracotta", (0.72, 0.36, 0.2), 0.85)
WOOD_HANDLE = material("Ash", (0.7, 0.55, 0.35), 0.6)

def crate(name, s=0.6):
    # Slatted sides over a dark inner box, a frame of corner posts and edge rails.
    bm = bmesh.new()
    add_box(bm, (0, 0, 0), (s * 0.94, s * 0.94, s * 0.94), 1)
    slat = s / 4
    for i in range(3):
        off = -s / 2 + slat * (i + 0.9)
        for sign in (-1, 1):
            add_box(bm, (off + slat * 0.1, sign * s * 0.48, 0), (slat * 0.85, 0.03, s * 0.9), 0)
            add_box(bm, (sign * s * 0.48, off + slat * 0.1, 0), (0.03, slat * 0.85, s * 0.9), 0)
        add_box(bm, (off + slat * 0.1, 0, s * 0.48), (slat * 0.85, s * 0.9, 0.03), 0)
    h = s / 2
    for x in (-h, h):
        for y in (-h, h):
            add_box(bm, (x * 0.95, y * 0.95, 0), (0.06, 0.06, s), 0)
    for z in (-h, h):
        for x in (-h, h):
            add_box(bm, (x * 0.95, 0, z * 0.95), (0.06, s, 0.06), 0)
        for y in (-h, h):
            add_box(bm, (0, y * 0.95, z * 0.95), (s, 0.06, 0.06), 0)
    return finish(name, bm, [PINE, PINE_DARK])

def tray():
    # A tapered steel tub: wide at the rim, narrow at the floor.
    bm = bmesh.new()
    top = [(-0.45, -0.33), (0.45, -0.33), (0.45, 0.33), (-0.45, 0.33)]
    bottom = [(-0.28, -0.2), (0.3, -0.2), (0.3, 0.2), (-0.28, 0.2)]
    vt = [bm.verts.new((x, y, 0.14)) for x, y in top]
    vb = [bm.verts.new((x, y, -0.14)) for x, y in bottom]
    bm.faces.new(vb[::-1])
    for i in range(4):
        j = (i + 1) % 4
        bm.faces.new((vb[i], vb[j], vt[j], vt[i]))
    bm.faces.new(vt)
    for f in bm.faces:
        f.material_index = 0
    add_box(bm, (0, 0, 0.145), (0.94, 0.7, 0.02), 0)
    return finish("Tray", bm, [GREEN])

def wheel():
    bm = bmesh.new()
    add_cylinder(bm, (0, 0, 0), 0.18, 0.08, "x", 32, 0)
    add_cylinder(bm, (0, 0, 0), 0.09, 0.1, "x", 16, 1)
    add_cylinder(bm, (0, 0, 0), 0.02, 0.2, "x", 8, 1)
    return finish("Wheel", bm, [RUBBER, STEEL])

def handles():
    bm = bmesh.new()
    for y in (-0.24, 0.24):
        add_box(bm, (0, y, 0), (1.3, 0.045, 0.045), 0)
        add_cylinder(bm, (0.72, y, 0), 0.03, 0.16, "x", 12, 1)
    add_box(bm, (-0.55, 0, 0), (0.05, 0.5, 0.04), 0)
    for y in (-0.22, 0.22):
        add_box(bm, (0.25, y, -0.17), (0.04, 0.04, 0.32), 0)
    return finish("Handles", bm, [WOOD_HANDLE, RUBBER])

def fuel_can():
    bm = bmesh.new()
    add_box(bm, (0, 0, 0), (0.3, 0.14, 0.38), 0)
    add_box(bm, (0, 0, 0.2), (0.16, 0.05, 0.04), 0)  # handle
    add_cylinder(bm, (0.11, 0, 0.21), 0.025, 0.06, "z", 12, 1)  # spout
    add_box(bm, (0, 0.072, 0), (0.22, 0.01, 0.26), 1)  # pressed X panel
    return finish("FuelCan", bm, [RED, STEEL])

def label():
    bm = bmesh.new()
    add_box(bm, (0, 0, 0), (0.22, 0.005, 0.14), 0)
    return finish("Label", bm, [material("Paper", (0.92, 0.9, 0.8))])

def urn():
    # A turned garden urn: foot, belly, neck and lip outside, the hollow inside, both ends of
    # the profile on the axis so that the spun surface closes on itself.
    profile = [(0.0, 0.0), (0.1, 0.0), (0.11, 0.025), (0.08, 0.06), (0.1, 0.1), (0.15, 0.18),
               (0.17, 0.26), (0.155, 0.35), (0.11, 0.43), (0.1, 0.46), (0.13, 0.49),
               (0.13, 0.52), (0.1, 0.52), (0.085, 0.46), (0.095, 0.43), (0.14, 0.35),
               (0.155, 0.26), (0.135, 0.18), (0.08, 0.1), (0.0, 0.08)]
    bm = bmesh.new()
    verts = [bm.verts.new((r, 0, z - 0.26)) for r, z in profile]
    edges = [bm.edges.new((verts[i], verts[i + 1])) for i in range(len(verts) - 1)]
    bmesh.ops.spin(bm, geom=verts + edges, cent=(0, 0, 0), axis=(0, 0, 1), steps=32,
                   angle=2 * math.pi, use_merge=True)
    bmesh.ops.remove_doubles(bm, verts=bm.verts, dist=1e-5)
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    for f in bm.faces:
        f.material_index = 0
        f.smooth = True
    return finish("Urn", bm, [TERRACOTTA])

for i in range(1, 7):
    crate("Crate%d" % i)
urn()
tray()
wheel()
handles()
fuel_can()
label()

os.makedirs(OUT, exist_ok=True)
bpy.ops.export_scene.gltf(filepath=os.path.join(OUT, "crates.gltf"), export_format="GLTF_EMBEDDED",
                          export_yup=True, export_apply=True)
