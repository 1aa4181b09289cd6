"""The greenhouse: a small timber greenhouse on a brick base with glass panes that burst,
a roof that stands on four posts and comes down when they go, a sheet-steel door that
dents, a cast-iron stove that takes three charges, a raised bed whose planks split into
their pieces, an empty plinth for a statue, and open lawn in front. Builds
levels/greenhouse/greenhouse.glb and the level's scene.json from one description.

    blender -b --factory-startup -P models/greenhouse.py
"""

import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bmesh  # noqa: E402
import bpy  # noqa: E402

import appliance_shapes as s  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "levels",
                    "greenhouse")
GLB = "greenhouse.glb"
s.reset()
s.use_model(GLB)
obj, box_collider = s.obj, s.box_collider

# ---- shapes of our own ---------------------------------------------------------------------


def _mesh_object(name, bm):
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    mesh = bpy.data.meshes.new(name)
    bm.to_mesh(mesh)
    bm.free()
    o = bpy.data.objects.new(name, mesh)
    bpy.context.collection.objects.link(o)
    return o


def prism(outline, depth, axis="z", center=(0, 0, 0), name="prism"):
    """An outline of (a, b) points extruded `depth` along a game axis: for axis z the outline
    is in x-y, for x it is in z-y (a = z, b = y)."""
    bm = bmesh.new()

    def point(a, b, c):
        if axis == "z":
            p = (a, b, c)
        else:  # x
            p = (c, b, a)
        return s.to_blender((p[0] + center[0], p[1] + center[1], p[2] + center[2]))

    front = [bm.verts.new(point(a, b, -depth / 2)) for a, b in outline]
    back = [bm.verts.new(point(a, b, depth / 2)) for a, b in outline]
    bm.faces.new(front)
    bm.faces.new(list(reversed(back)))
    n = len(outline)
    for i in range(n):
        j = (i + 1) % n
        bm.faces.new((front[i], back[i], back[j], front[j]))
    return _mesh_object(name, bm)


def panel(size, cuts, center=(0, 0, 0), name="panel"):
    """A box whose faces are a fine grid, so that a dent bends it where it is hit."""
    o = s.box(size, center, bevel=0, name=name)
    bm = bmesh.new()
    bm.from_mesh(o.data)
    bmesh.ops.subdivide_edges(bm, edges=bm.edges[:], cuts=cuts, use_grid_fill=True)
    bm.to_mesh(o.data)
    bm.free()
    return o


def broken_plank(length, height, thickness, pieces):
    """The whole plank and its pieces, split at jagged breaks across it."""
    xs = [-length / 2 + length * i / pieces for i in range(pieces + 1)]
    h = height / 2
    parts = []
    for i in range(pieces):
        a, b = xs[i], xs[i + 1]
        outline = [(a, -h), (b, -h)]
        if i < pieces - 1:  # a splintered end: in and out across the grain
            outline += [(b + 0.03, -h * 0.4), (b - 0.02, h * 0.1), (b + 0.025, h * 0.6)]
        outline += [(b, h), (a, h)]
        if i > 0:
            outline += [(a + 0.025, h * 0.6), (a - 0.02, h * 0.1), (a + 0.03, -h * 0.4)]
        centre = (a + b) / 2
        moved = [(x - centre, y) for x, y in outline]
        parts.append((centre, moved))
    return parts


# ---- meshes ---------------------------------------------------------------------------------

POST_H = 1.9
PANE_H = 1.3
PANE_Y = 0.3 + PANE_H / 2
PLANK = (1.6, 0.14, 0.04)

s.join("Base", s.box((2.5, 0.3, 1.7), (0, 0.15, 0), bevel=0.01),
       s.box((2.56, 0.04, 1.76), (0, 0.3, 0), bevel=0.006))
s.join("BackWall", s.box((2.4, 1.3, 0.12), (0, 0, 0), bevel=0.006),
       s.array(s.box((2.41, 0.012, 0.125), (0, -0.6, 0), bevel=0), 12, (0, 0.1, 0)))
s.join("Post", s.box((0.08, POST_H, 0.08), (0, 0, 0), bevel=0.008),
       s.box((0.11, 0.03, 0.11), (0, -POST_H / 2 + 0.015, 0), bevel=0.004))
roof = prism([(-0.9, 0.0), (0.9, 0.0), (0.0, 0.42)], 2.56, axis="x", name="RoofShell")
s.join("Roof", roof,
       s.box((2.6, 0.05, 0.06), (0, 0.43, 0), bevel=0.008),
       s.array(s.box((0.05, 0.06, 1.84), (-1.25, 0.02, 0), bevel=0.005), 6, (0.5, 0, 0)))
s.join("PaneFront", s.box((0.78, PANE_H, 0.012), (0, 0, 0), bevel=0.002),
       s.box((0.78, 0.03, 0.03), (0, -PANE_H / 2 + 0.015, 0), bevel=0.004))
s.join("PaneSide", s.box((0.012, PANE_H, 1.42), (0, 0, 0), bevel=0.002),
       s.box((0.03, 0.03, 1.42), (0, -PANE_H / 2 + 0.015, 0), bevel=0.004))
s.join("Door", panel((0.56, PANE_H, 0.02), 10),
       s.cylinder(0.02, 0.06, (0.2, 0, -0.03), axis="z", vertices=16, bevel=0.003))
s.join("Stove",
       s.box((0.42, 0.44, 0.4), (0, 0.3, 0), bevel=0.02),
       s.box((0.2, 0.16, 0.02), (0, 0.3, -0.205), bevel=0.005),
       s.cylinder(0.06, 0.7, (0, 0.85, 0.08), vertices=20, bevel=0.004),
       s.box((0.05, 0.08, 0.05), (-0.17, 0.04, -0.15), bevel=0.006),
       s.box((0.05, 0.08, 0.05), (0.17, 0.04, -0.15), bevel=0.006),
       s.box((0.05, 0.08, 0.05), (-0.17, 0.04, 0.15), bevel=0.006),
       s.box((0.05, 0.08, 0.05), (0.17, 0.04, 0.15), bevel=0.006))
s.join("BedFrame",
       s.box((0.08, 0.5, 0.08), (-0.84, 0.25, 0), bevel=0.006),
       s.box((0.08, 0.5, 0.08), (0.84, 0.25, 0), bevel=0.006),
       s.box((0.08, 0.5, 0.08), (-0.84, 0.25, 0.6), bevel=0.006),
       s.box((0.08, 0.5, 0.08), (0.84, 0.25, 0.6), bevel=0.006),
       s.box((1.6, 0.42, 0.04), (0, 0.23, 0.62), bevel=0.004),
       s.box((0.04, 0.42, 0.56), (-0.82, 0.23, 0.3), bevel=0.004),
       s.box((0.04, 0.42, 0.56), (0.82, 0.23, 0.3), bevel=0.004))
s.join("Soil", s.box((1.6, 0.04, 0.58), (0, 0.42, 0.3), bevel=0.01))
s.join("Plank", s.box(PLANK, (0, 0, 0), bevel=0.004))
PIECES = broken_plank(PLANK[0], PLANK[1], PLANK[2], 3)
for i, (centre, outline) in enumerate(PIECES):
    s.join("PlankPiece%d" % (i + 1), prism(outline, PLANK[2], axis="z"))
s.join("Plinth", s.box((0.46, 0.7, 0.46), (0, 0.35, 0), bevel=0.02),
       s.box((0.54, 0.06, 0.54), (0, 0.73, 0), bevel=0.01),
       s.box((0.54, 0.06, 0.54), (0, 0.03, 0), bevel=0.01))
# A turned stone finial for the plinth, closed top and bottom so a blast can cut it into
# closed pieces.
s.join("Statue", s.lathe([(0.12, 0.0), (0.12, 0.04), (0.07, 0.07), (0.05, 0.14), (0.08, 0.18),
                          (0.13, 0.26), (0.14, 0.32), (0.12, 0.38), (0.07, 0.43), (0.04, 0.47),
                          (0.05, 0.5), (0.015, 0.56)], segments=32))
s.export(ROOT, GLB)

# ---- the level ------------------------------------------------------------------------------

G = "/Greenhouse"
WOOD = dict(color=[0.55, 0.38, 0.22], smoothness=0.25)
GREEN = dict(color=[0.2, 0.36, 0.24], smoothness=0.35)
BRICK = dict(color=[0.6, 0.28, 0.2], smoothness=0.1)
GLASS = dict(shader="LitTransparent", color=[0.78, 0.9, 0.88, 0.32], smoothness=0.95)
STEEL = dict(color=[0.62, 0.64, 0.66], metallic=0.9, smoothness=0.55)
IRON = dict(color=[0.13, 0.13, 0.14], metallic=0.6, smoothness=0.3)
STONE = dict(color=[0.72, 0.7, 0.66], smoothness=0.15)
SOIL = dict(color=[0.24, 0.16, 0.1], smoothness=0.05)


def sound(clip):
    return {"type": "CollisionSound", "collisionSound": clip}


def part(mass, **fields):
    d = {"type": "Disassemble"}
    d.update(fields)
    return [{"type": "TouchAnim"}, {"type": "PrepRigidbody", "mass": mass}, d]


def post(name, x, z):
    return obj(name, (x, 0.3 + POST_H / 2, z), "Post", WOOD,
               [box_collider((0.08, POST_H, 0.08))] + part(3) + [sound("wood_knock.wav")])


def shards():
    return obj("Shards", (0, 0, 0), behaviours=[
        {"type": "ParticleSystem", "playOnAwake": False, "looping": False, "duration": 0.3,
         "startLifetime": [0.8, 1.4], "startSpeed": [1.2, 3.2], "startSize": [0.02, 0.07],
         "startRotation": [0, 360], "rotationSpeed": [-360, 360],
         "startColor": [[0.75, 0.9, 0.9, 0.7], [0.95, 1, 1, 0.9]], "gravityModifier": 1,
         "simulationSpace": "World", "rateOverTime": 0,
         "bursts": [{"time": 0, "count": 60}], "shape": "Box", "boxSize": [0.7, 1.1, 0.05],
         "maxParticles": 80},
        {"type": "AutoDestructParticleSystem"}])


def pane(name, position, mesh, size):
    return obj(name, position, mesh, GLASS,
               [box_collider(size)] + part(2) +
               [{"type": "Glass", "glass": G + "/" + name, "hitthreshold": 1},
                sound("glass_crash.wav")], [shards()])


def plank(index, y):
    name = "Plank%d" % index
    path = G + "/" + name
    pieces = []
    for i, (centre, _outline) in enumerate(PIECES):
        pieces.append(obj("Piece%d" % (i + 1), (centre, 0, 0), "PlankPiece%d" % (i + 1), None, [
            s.renderer(WOOD, enabled=False),
            dict(box_collider((PLANK[0] / 3, PLANK[1], PLANK[2])), enabled=False),
            {"type": "PrepRigidbody", "mass": 0.7}, sound("wood_knock.wav")]))
    return obj(name, (0, y, -1.3), "Plank", WOOD,
               # Ahead of the part component: a blast breaks the plank before it throws it,
               # so that the pieces fly.
               [box_collider(PLANK),
                {"type": "Breakable", "breakSound": "wood_crack.wav", "breakThreshold": 4,
                 "breakOnDisassemble": True, "selfDestruct": True}] + part(2, listeners=[path]),
               pieces)


posts = [("PostFrontLeft", -1.2, -0.8), ("PostFrontRight", 1.2, -0.8),
         ("PostBackLeft", -1.2, 0.8), ("PostBackRight", 1.2, 0.8)]

greenhouse = obj("Greenhouse", (0, 0, 1.5), behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 300}], children=[
    obj("Base", (0, 0, 0), "Base", BRICK, [box_collider((2.5, 0.3, 1.7), (0, 0.15, 0))]),
    obj("BackWall", (0, 0.95, 0.78), "BackWall", BRICK, [box_collider((2.4, 1.3, 0.12))]),
    *[post(n, x, z) for n, x, z in posts],
    obj("Roof", (0, 0.3 + POST_H, 0), "Roof", GREEN,
        [box_collider((2.56, 0.3, 1.8), (0, 0.15, 0))] +
        part(14, canDisassemble=False) +
        [{"type": "Demolish", "supportThreshold": 1,
          "supports": [{"weightage": 1, "dis": G + "/" + n} for n, _x, _z in posts]},
         sound("wood_knock.wav")]),
    pane("PaneFrontLeft", (-0.7, PANE_Y, -0.8), "PaneFront", (0.78, PANE_H, 0.03)),
    pane("PaneFrontRight", (0.7, PANE_Y, -0.8), "PaneFront", (0.78, PANE_H, 0.03)),
    pane("PaneSideLeft", (-1.2, PANE_Y, 0), "PaneSide", (0.03, PANE_H, 1.42)),
    pane("PaneSideRight", (1.2, PANE_Y, 0), "PaneSide", (0.03, PANE_H, 1.42)),
    obj("Door", (0, PANE_Y, -0.8), "Door", STEEL,
        [box_collider((0.56, PANE_H, 0.03))] + part(12) +
        [{"type": "MeshCollisionDeform", "minCollisionStrength": 2, "maxCollisionStrength": 0.06,
          "demolutionRange": 0.3}, sound("metal_clang.wav")]),
    obj("Stove", (1.75, 0, -0.2), "Stove", IRON,
        [box_collider((0.42, 0.52, 0.4), (0, 0.26, 0)),
         box_collider((0.12, 0.7, 0.12), (0, 0.85, 0.08))] + part(40) +
        [{"type": "HitPoints", "hitPoints": 20}, sound("metal_clang.wav")]),
    obj("BedFrame", (0, 0, -1.95), "BedFrame", WOOD,
        [box_collider((1.76, 0.5, 0.08), (0, 0.25, 0.62)),
         box_collider((0.08, 0.5, 0.7), (-0.84, 0.25, 0.3)),
         box_collider((0.08, 0.5, 0.7), (0.84, 0.25, 0.3))]),
    obj("Soil", (0, 0, -1.95), "Soil", SOIL, [box_collider((1.6, 0.04, 0.58), (0, 0.42, 0.3))]),
    obj("Plinth", (-1.9, 0, -1.1), "Plinth", STONE, [box_collider((0.54, 0.76, 0.54),
                                                                   (0, 0.38, 0))]),
    # The stone finial on it shatters into pieces when a blast reaches it.
    obj("Statue", (-1.9, 0.76, -1.1), "Statue", STONE,
        [box_collider((0.28, 0.56, 0.28), (0, 0.28, 0))] + part(15) +
        [{"type": "Fracturer"}, sound("wood_knock.wav")]),
])
# The planks sit across the bed's open front.
for i, y in enumerate((0.08, 0.23, 0.38)):
    p = plank(i + 1, y)
    p["position"] = [0, y, round(-1.95 - 0.02, 4)]
    greenhouse["children"].append(p)

scene = {
    "layers": {"8": "ConcaveRehit", "10": "Fracturer"},
    "include": [{"file": "common/level_rig.json",
                 "overrides": {"/WeaponUI": {"WeaponUI": {"buttonCount": 5}}}}],
    "objects": [
        {"name": "Main Camera", "tag": "MainCamera", "position": [0.4, 1.75, -4.6],
         "rotation": [10, -4, 0], "behaviours": [
             {"type": "Camera", "fieldOfView": 50, "nearClipPlane": 0.05, "farClipPlane": 80},
             {"type": "AudioListener"},
             {"type": "CapsuleMover", "height": 2, "radius": 0.3, "center": [0, -0.7, 0]},
             {"type": "MouseOrbit", "strafeSpeed": 0.3, "weaponRaycastDistance": 25,
              "listeners": ["/HUD", "/WeaponUI"]},
             {"type": "GlowController"}, {"type": "GlowComposite"}]},
        {"name": "Sun", "rotation": [42, -40, 0], "behaviours": [
            {"type": "Light", "lightType": "Directional", "color": [1, 0.96, 0.86],
             "intensity": 1.2, "shadows": "Soft"}]},
        {"name": "HUD", "behaviours": [
            {"type": "LevelUI", "level": 7, "levelName": "Greenhouse", "bombDuration": 4}]},
        {"name": "Lawn", "mesh": "plane", "layer": 2, "scale": [3, 1, 3], "behaviours": [
            box_collider((10, 0.01, 10)),
            {"type": "MeshRenderer", "modelMaterials": False, "color": [0.3, 0.46, 0.22],
             "smoothness": 0.05}]},
        greenhouse,
    ],
}

with open(os.path.join(ROOT, "scene.json") + ".tmp", "w") as f:
    json.dump(scene, f, indent=1)
    f.write("\n")
os.replace(os.path.join(ROOT, "scene.json") + ".tmp", os.path.join(ROOT, "scene.json"))
print("wrote", ROOT)
