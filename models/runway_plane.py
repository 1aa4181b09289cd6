# The runway level: a small high-wing propeller airplane on an airfield runway. It taxis
# under the on-screen arrows, takes off past its rotation point while the runway scrolls
# beneath it, climbs, banks and stalls; crashed or not, it comes apart: propeller, cowling,
# canopy, wings, tail and wheels.
#   blender -b --factory-startup -P models/runway_plane.py
import os
import struct
import sys
import zlib

import bmesh
import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devices_shapes as s  # noqa: E402

LEVEL = "runway_plane"
GLB = "runway_plane.glb"
GEAR = 0.09  # height of the fuselage's axis above the runway

s.reset()
white = s.mat("white", (0.92, 0.93, 0.95), 0.2, 0.3)
stripe = s.mat("stripe", (0.08, 0.32, 0.72), 0.3, 0.3)
glass = s.mat("glass", (0.35, 0.5, 0.62), 0.2, 0.05)
metal = s.mat("metal", (0.7, 0.72, 0.75), 1.0, 0.25)
rubber = s.mat("rubber", (0.06, 0.06, 0.06), 0.0, 0.85)
dark = s.mat("dark", (0.15, 0.15, 0.17), 0.3, 0.4)
grass = s.mat("grass", (0.28, 0.45, 0.2), 0.0, 0.9)
asphalt = s.mat("asphalt", (1, 1, 1), 0.0, 0.8)


def uv_plane(name, length, width, u_repeat, m):
    """A flat strip along x with its texture repeated `u_repeat` times along it."""
    mesh = bpy.data.meshes.new(name)
    bm = bmesh.new()
    uv = bm.loops.layers.uv.new()
    corners = [(-length / 2, -width / 2), (length / 2, -width / 2), (length / 2, width / 2),
               (-length / 2, width / 2)]
    verts = [bm.verts.new(s.B((x, 0, z))) for x, z in corners]
    face = bm.faces.new(verts)
    for loop, (x, z) in zip(face.loops, corners):
        loop[uv].uv = ((x / length + 0.5) * u_repeat, z / width + 0.5)
    bm.normal_update()
    if face.normal.z < 0:
        face.normal_flip()
    bm.to_mesh(mesh)
    bm.free()
    o = bpy.data.objects.new(name, mesh)
    bpy.context.collection.objects.link(o)
    o.data.materials.append(m)
    return o


# ---- the airfield
runway_mesh = uv_plane("Runway", 14, 1.2, 7, asphalt)
field = s.model("Field", [(grass, [s.box((40, 0.02, 30), grass, at=(0, -0.012, 0))])])

# ---- the airplane: nose along +x, wings along z, origin on the runway under the wing
def nose_first(profile):
    """A lathe profile along x with its heights measured towards the nose (+x)."""
    return [(r, -h) for r, h in profile]


fuselage = s.lathe(nose_first([(0.0, 0.5), (0.045, 0.46), (0.07, 0.38), (0.075, 0.2), (0.07, 0.0),
                               (0.05, -0.25), (0.022, -0.5), (0.0, -0.52)]), white, at=(0, GEAR + 0.06, 0),
                   axis="x", steps=40)
body = s.model("Fuselage", [
    (white, [fuselage]),
    (stripe, [s.box((0.62, 0.018, 0.152), stripe, at=(-0.05, GEAR + 0.05, 0))]),
    (dark, [s.cyl(0.006, 0.16, dark, at=(0.12, GEAR - 0.02, z), axis="y", verts=10)
            for z in (-0.07, 0.07)] +
     [s.cyl(0.006, 0.24, dark, at=(0.06, GEAR + 0.12, z * 0.16), axis="z", verts=10)
      for z in (-1, 1)]),
])
canopy = s.model("Canopy", [
    (glass, [s.sphere(0.07, glass, at=(0.1, GEAR + 0.13, 0), scale=(1.6, 0.55, 0.85))]),
])
cowling = s.model("Cowling", [
    (metal, [s.lathe(nose_first([(0.0, 0.08), (0.05, 0.07), (0.07, 0.03), (0.072, 0.0),
                                 (0.07, -0.01)]), metal,
                     at=(0, 0, 0), axis="x", steps=32)]),
])
propeller = s.model("Propeller", [
    (dark, [s.box((0.012, 0.26, 0.025), dark, at=(0, 0, 0), bevel=0.005),
            s.box((0.012, 0.025, 0.26), dark, at=(0, 0, 0), bevel=0.005)]),
    (metal, [s.cone(0.0, 0.025, 0.05, metal, at=(0.02, 0, 0), axis="x")]),
])
wings = {}
for name, side in (("LeftWing", -1), ("RightWing", 1)):
    wing = s.box((0.16, 0.018, 0.5), white, at=(0, 0, side * 0.25), bevel=0.008, segments=3)
    wings[name] = s.model(name, [
        (white, [wing]),
        (stripe, [s.box((0.162, 0.02, 0.04), stripe, at=(0, 0, side * 0.46))]),
    ])
surfaces = {}
for name, size in (("LeftAileron", (0.04, 0.01, 0.16)), ("RightAileron", (0.04, 0.01, 0.16)),
                   ("LeftSpoiler", (0.03, 0.006, 0.12)), ("RightSpoiler", (0.03, 0.006, 0.12)),
                   ("LeftElevator", (0.04, 0.008, 0.14)), ("RightElevator", (0.04, 0.008, 0.14))):
    # Hinged at their front edge.
    surfaces[name] = s.model(name, [(metal if "Spoiler" in name else stripe,
                                     [s.box(size, stripe, at=(-size[0] / 2, 0, 0), bevel=0.002)])])
tail = s.model("Stabiliser", [
    (white, [s.box((0.1, 0.012, 0.36), white, at=(0, 0, 0), bevel=0.005)]),
])
fin = s.model("TailFin", [
    (white, [s.box((0.12, 0.13, 0.012), white, at=(0, 0.065, 0), bevel=0.005)]),
])
surfaces["Rudder"] = s.model("Rudder", [(stripe, [s.box((0.04, 0.11, 0.01), stripe,
                                                       at=(-0.02, 0.055, 0))])])
wheels = {}
for name in ("NoseWheel", "LeftWheel", "RightWheel"):
    wheels[name] = s.model(name, [
        (rubber, [s.torus(0.022, 0.011, rubber, axis="z")]),
        (metal, [s.cyl(0.013, 0.018, metal, axis="z", verts=20)]),
    ])
yoke = s.model("Yoke", [(dark, [s.box((0.006, 0.02, 0.05), dark), s.cyl(0.004, 0.05, dark,
                                                                          at=(-0.025, 0, 0),
                                                                          axis="x")])])
s.export(LEVEL, GLB)


# ---- the runway picture: asphalt, edge lines and a dashed centre line
def write_png(path, w, h, pixel):
    rows = b"".join(b"\x00" + bytes(c for x in range(w) for c in pixel(x, y)) for y in range(h))
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def runway_pixel(x, y):
    grain = ((x * 7 + y * 13) % 11) * 2
    base = 58 + grain
    v = y / 64.0
    if v < 0.06 or v > 0.94 or (0.46 < v < 0.54 and (x // 32) % 2 == 0):
        return (228, 228, 220)
    return (base, base, base + 4)


write_png(os.path.join(s.ROOT, "levels", LEVEL, "runway.png"), 128, 64, runway_pixel)

# ---- the scene
PLANE = "/Airplane"


def plane_part(name, built, position, slide, distance, prerequisites=(), children=()):
    return s.touch_part(GLB, name, built, position, mass=0.1, prerequisites=prerequisites,
                        children=children, constrainDirection=slide, constrainDistance=distance)


def surface(name, position, axis, **kw):
    return s.visual(GLB, name, surfaces[name], collider=False, position=position,
                    behaviours=[s.b("LinkedMovement", linkedRotationDirection=axis)], **kw)


wing_y = GEAR + 0.18
airplane = s.obj("Airplane", position=[-3.3, 0, 0], behaviours=[
    s.b("PrepRigidbody", mass=2, useGravity=True, angularDrag=0.5),
    s.b("Airplane", topSpeed=3, forwardDirection=[1, 0, 0], steerMultiplier=0.5,
        accelerationMultiplier=0.06, turnRadiusMultiplier=0.6, turnSpeedMultiplier=40,
        dragMultiplier=0.01, prerequisites=[PLANE + "/Propeller"], carUpAxis=[0, 1, 0],
        steering=PLANE + "/Yoke", rudder=PLANE + "/TailFin/Rudder",
        leftAilerons=[PLANE + "/LeftWing/LeftAileron"],
        rightAilerons=[PLANE + "/RightWing/RightAileron"],
        spoilers=[PLANE + "/LeftWing/LeftSpoiler", PLANE + "/RightWing/RightSpoiler"],
        leftRearAileron=PLANE + "/Stabiliser/LeftElevator",
        rightRearAileron=PLANE + "/Stabiliser/RightElevator", ground="/Runway",
        takeOffCurve=[[0, 0.3, 0, 0.7], [1, 1, 0.7, 0]], takeOffScaleX=1.5, takeOffScaleY=0.012,
        v2Point=[-1, 0, 0], takeOffVelocity=1.6, minHeight=0, maxHeight=1.4),
    s.b("AudioSource", clip="hum.wav", loop=True, playOnAwake=False, volume=0.35,
        spatialBlend=1, rolloffMode="Linear", minDistance=1, maxDistance=12),
], children=[
    s.visual(GLB, "Fuselage", body),
    plane_part("Propeller", propeller, [0.53, GEAR + 0.06, 0], [1, 0, 0], 0.06),
    plane_part("Cowling", cowling, [0.44, GEAR + 0.06, 0], [1, 0, 0], 0.08,
               prerequisites=[PLANE + "/Propeller"]),
    plane_part("Canopy", canopy, [0, 0, 0], [0, 1, 0], 0.08),
    s.visual(GLB, "Yoke", yoke, collider=False, position=[0.16, GEAR + 0.1, 0],
             behaviours=[s.b("LinkedMovement", linkedRotationDirection=[1, 0, 0])]),
    plane_part("LeftWing", wings["LeftWing"], [0.06, wing_y, -0.075], [0, 0, -1], 0.12,
               prerequisites=[PLANE + "/Canopy"], children=[
                   surface("LeftAileron", [-0.08, 0, -0.32], [0, 0, 0.5]),
                   surface("LeftSpoiler", [0.0, 0.012, -0.18], [0, 0, -1])]),
    plane_part("RightWing", wings["RightWing"], [0.06, wing_y, 0.075], [0, 0, 1], 0.12,
               prerequisites=[PLANE + "/Canopy"], children=[
                   surface("RightAileron", [-0.08, 0, 0.32], [0, 0, 0.5]),
                   surface("RightSpoiler", [0.0, 0.012, 0.18], [0, 0, -1])]),
    plane_part("Stabiliser", tail, [-0.46, GEAR + 0.07, 0], [-1, 0, 0], 0.1,
               prerequisites=[PLANE + "/TailFin"], children=[
                   surface("LeftElevator", [-0.05, 0, -0.1], [0, 0, 20]),
                   surface("RightElevator", [-0.05, 0, 0.1], [0, 0, 20])]),
    plane_part("TailFin", fin, [-0.45, GEAR + 0.08, 0], [0, 1, 0], 0.1, children=[
        surface("Rudder", [-0.06, 0.0, 0], [0, 1, 0])]),
    plane_part("NoseWheel", wheels["NoseWheel"], [0.34, 0.033, 0], [0, -1, 0], 0.05,
               prerequisites=[PLANE + "/Cowling"]),
    plane_part("LeftWheel", wheels["LeftWheel"], [0.06, 0.033, -0.1], [0, 0, -1], 0.05),
    plane_part("RightWheel", wheels["RightWheel"], [0.06, 0.033, 0.1], [0, 0, 1], 0.05),
])

runway = s.obj("Runway", mesh=GLB + "#Runway", position=[0, 0.001, 0], behaviours=[
    s.b("MeshRenderer", modelMaterials=False, color=[1, 1, 1], smoothness=0.15, texture="runway.png")])

objects = [
    s.camera([-2.3, 0.85, -2.9], [6, -3, 0], strafe=0.3, drop=0.85),
    *s.lights(),
    s.hud(24, "Airplane", movie_recorder=False),
    s.visual(GLB, "Field", field),
    runway,
    s.obj("Display gravity", behaviours=[s.b("Gravity", gravity=[0, -7.5, 0])]),
    airplane,
    s.arrow_controls(PLANE),
]
s.write_scene(LEVEL, objects)
print("wrote", LEVEL)
