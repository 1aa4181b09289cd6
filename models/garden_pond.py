"""The garden pond: a raised stone pond with a toy sailing boat and a rubber duck afloat,
caustics on its bottom, a garden shower on a wooden post whose water pours into a rain
barrel that fills and spills, and a hose held to its standpipe by two clamps. Builds
levels/garden_pond/garden_pond.glb and the level's scene.json from one description.

    blender -b --factory-startup -P models/garden_pond.py
"""

import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import appliance_shapes as s  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "levels",
                    "garden_pond")
GLB = "garden_pond.glb"
s.reset()
s.use_model(GLB)
obj, part, box_collider = s.obj, s.part, s.box_collider

STONE = dict(color=[0.6, 0.58, 0.54], smoothness=0.15)
MUD = dict(color=[0.22, 0.2, 0.15], smoothness=0.1)
WOOD = dict(color=[0.5, 0.34, 0.2], smoothness=0.25)
BRASS = dict(color=[0.82, 0.66, 0.32], metallic=1, smoothness=0.7)
STEEL = dict(color=[0.7, 0.72, 0.74], metallic=1, smoothness=0.6)
HOSE = dict(color=[0.12, 0.5, 0.18], smoothness=0.45)
BARREL = dict(color=[0.16, 0.3, 0.45], smoothness=0.35)
WATER = dict(shader="Water", color=[0.18, 0.42, 0.48, 0.55], smoothness=0.95)

POND_R = 1.2         # inner radius of the pond's wall
WALL = 0.22          # its thickness
WALL_H = 0.45        # its height above the lawn
LEVEL = 0.36         # the water's surface
BOTTOM = 0.06        # the pond's floor

# ---- meshes (each around its part's pivot) -------------------------------------------------

s.join("PondWall", s.lathe([(POND_R, 0), (POND_R + WALL, 0), (POND_R + WALL, WALL_H - 0.03),
                            (POND_R + WALL - 0.03, WALL_H), (POND_R + 0.03, WALL_H),
                            (POND_R, WALL_H - 0.03), (POND_R, 0)], segments=64))
s.join("PondFloor", s.cylinder(POND_R + 0.01, BOTTOM, (0, BOTTOM / 2, 0), vertices=48, bevel=0))
s.join("WaterSurface", s.cylinder(POND_R + 0.005, 0.004, (0, 0, 0), vertices=64, bevel=0))
# The surface seen from below: one disc facing down, so that from above it is not drawn.
s.bpy.ops.mesh.primitive_circle_add(vertices=64, radius=POND_R + 0.005, fill_type="TRIFAN")
s.bpy.ops.object.mode_set(mode="EDIT")
s.bpy.ops.mesh.flip_normals()
s.bpy.ops.object.mode_set(mode="OBJECT")
s.join("WaterUnderside", s.bpy.context.active_object)
s.join("Pebble", s.lathe([(0, -0.02), (0.05, -0.015), (0.06, 0.0), (0.045, 0.018), (0, 0.025)],
                         segments=16))
s.join("Weed", *[s.box((0.012, 0.22, 0.004), (0.02 * math.cos(a), 0.11, 0.02 * math.sin(a)),
                       bevel=0.002) for a in (0, 2.1, 4.2)])

hull = s.lathe([(0.0, -0.04), (0.05, -0.035), (0.07, -0.01), (0.075, 0.03), (0.0, 0.03)],
               segments=24)
hull.scale = (2.6, 1.0, 1.0)  # Blender x is the game's -x: a long hull along x
s._apply(hull)
s.join("Boat", hull, s.cylinder(0.005, 0.26, (0.0, 0.16, 0), vertices=12, bevel=0),
       s.box((0.12, 0.16, 0.004), (-0.065, 0.13, 0), bevel=0))
s.join("Duck", s.lathe([(0, -0.035), (0.045, -0.03), (0.05, 0.0), (0.04, 0.025), (0, 0.03)],
                       segments=24),
       s.cylinder(0.026, 0.05, (0.025, 0.05, 0), vertices=20, bevel=0.01),
       s.box((0.03, 0.008, 0.02), (0.06, 0.05, 0), bevel=0.003))

s.join("Post", s.box((0.1, 2.1, 0.1), (0, 1.05, 0), bevel=0.01))
s.join("Riser", s.cylinder(0.018, 1.5, (0, 0, 0), vertices=16, bevel=0.002))
s.join("Arm", s.cylinder(0.018, 0.5, (0, 0, 0), axis="x", vertices=16, bevel=0.002))
s.join("Neck", s.cylinder(0.016, 0.14, (0, 0, 0), vertices=16, bevel=0.002))
s.join("Head", s.cylinder(0.09, 0.03, (0, 0, 0), vertices=32, bevel=0.006, radius_top=0.03))
s.join("ShowerButton", s.cylinder(0.03, 0.02, (0, 0, 0), axis="z", vertices=24, bevel=0.004))
s.join("Barrel", s.lathe([(0.0, 0.0), (0.26, 0.0), (0.3, 0.3), (0.27, 0.62), (0.245, 0.62),
                          (0.27, 0.3), (0.235, 0.04), (0.0, 0.04)], segments=40))
s.join("BarrelWater", s.cylinder(0.262, 0.004, (0, 0, 0), vertices=40, bevel=0))
s.join("Standpipe", s.cylinder(0.03, 0.45, (0, 0.225, 0), vertices=16, bevel=0.003),
       s.box((0.05, 0.05, 0.08), (0, 0.4, -0.04), bevel=0.008))
s.join("Hose", s.cylinder(0.022, 1.1, (0, 0, 0), axis="x", vertices=20, bevel=0.004))
s.join("Clamp", s.cylinder(0.03, 0.03, (0, 0, 0), axis="x", vertices=20, bevel=0.004),
       s.box((0.012, 0.02, 0.03), (0, 0.03, 0), bevel=0.003))
s.join("Lawn", s.box((14, 0.04, 14), (0, -0.02, 0), bevel=0))
s.export(ROOT, GLB)

# ---- the level -----------------------------------------------------------------------------

G = "/Garden"
P = "/Pond"
SHOWER = [G + "/Riser", G + "/Arm", G + "/Neck", G + "/Head"]


def jet(name="Jet", at=(0, -0.02, 0)):
    return obj(name, at, rotation=[90, 0, 0], behaviours=[
        {"type": "ParticleSystem", "playOnAwake": False, "duration": 1,
         "startLifetime": [0.4, 0.55], "startSpeed": [1.2, 1.6], "startSize": [0.012, 0.02],
         "startColor": [0.75, 0.88, 1.0, 0.7], "rateOverTime": 160, "radius": 0.05,
         "angle": 12, "gravityModifier": 1, "maxParticles": 200}])


def wall_colliders():
    # The round wall as a ring of boxes.
    out = []
    n = 16
    for i in range(n):
        a = 2 * math.pi * i / n
        r = POND_R + WALL / 2
        out.append({"type": "BoxCollider", "size": [WALL, WALL_H, 2 * math.pi * r / n + 0.02],
                    "center": [round(r * math.cos(a), 4), WALL_H / 2, round(r * math.sin(a), 4)]})
    return out


def floater(name, at, mesh, look, collider, mass, density, rotation=(0, 0, 0)):
    return obj(name, at, mesh, look, [
        collider,
        {"type": "Rigidbody", "mass": mass, "drag": 0.4, "angularDrag": 0.8},
        {"type": "Buoyancy", "waterColliders": [P + "/Water"], "density": density,
         "slicesPerAxis": 2}], rotation=list(rotation))


pond = obj("Pond", (0, 0, 0), children=[
    obj("Wall", (0, 0, 0), "PondWall", STONE, wall_colliders()),
    obj("Floor", (0, 0, 0), "PondFloor", MUD,
        [box_collider((2 * POND_R, BOTTOM, 2 * POND_R), (0, BOTTOM / 2, 0))]),
    obj("Water", (0, LEVEL, 0), "WaterSurface", WATER, [
        {"type": "WaterSurface", "waveStrength": 0.6, "waveLength": 0.45, "waveSpeed": 0.35},
        box_collider((2 * POND_R, LEVEL - BOTTOM, 2 * POND_R), (0, -(LEVEL - BOTTOM) / 2, 0),
                     trigger=True),
        {"type": "Splash", "collisionSound": "click.wav", "splashThreshold": 0.6,
         "rippleSystemTemplate": "@Ripple", "splashSystemTemplate": "@Spray"}]),
    obj("Caustics", (0, 1.3, 0), rotation=[90, 0, 0], behaviours=[
        {"type": "Projector", "orthographicSize": POND_R + 0.05, "nearClipPlane": 0.95,
         "farClipPlane": 1.3, "intensity": 3.2, "color": [0.6, 0.85, 0.9]},
        {"type": "CausticsAnimator", "scaleSpeed": [0.8, 1.1], "minXScale": 2.2,
         "maxXScale": 2.35, "minYScale": 2.2, "maxYScale": 2.4}]),
    obj("Weeds", (0, 0, 0), children=[
        obj("Underside", (0, LEVEL - 0.003, 0), "WaterUnderside",
            dict(shader="Unlit", color=[0.5, 0.72, 0.75]))] + [
        obj("Weed%d" % i, (x, BOTTOM, z), "Weed", dict(color=[0.2, 0.45, 0.18], smoothness=0.3),
            rotation=[0, i * 47, 0])
        for i, (x, z) in enumerate([(-0.7, 0.5), (0.75, 0.35), (0.2, -0.8), (-0.5, -0.6)])] + [
        obj("Pebble%d" % i, (x, BOTTOM + 0.015, z), "Pebble", STONE, rotation=[0, i * 70, 0])
        for i, (x, z) in enumerate([(-0.3, 0.1), (0.4, -0.3), (0.1, 0.7), (-0.8, -0.1),
                                    (0.6, 0.6)])]),
    floater("Boat", (-0.35, LEVEL + 0.04, 0.1), "Boat", dict(color=[0.85, 0.2, 0.15],
                                                              smoothness=0.5),
            box_collider((0.38, 0.07, 0.15), (0, -0.005, 0)), 0.35, 480, rotation=(0, 20, 0)),
    floater("Duck", (0.45, LEVEL + 0.03, -0.25), "Duck", dict(color=[0.98, 0.82, 0.1],
                                                               smoothness=0.6),
            {"type": "SphereCollider", "radius": 0.05}, 0.04, 420, rotation=(0, -60, 0)),
])

garden = obj("Garden", (0, 0, 0), behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 20}], children=[
    obj("Post", (2.1, 0, 0.9), "Post", WOOD, [box_collider((0.1, 2.1, 0.1), (0, 1.05, 0))]),
    obj("Riser", (2.12, 1.05, 0.82), "Riser", STEEL,
        [box_collider((0.04, 1.5, 0.04))] +
        part(0.4, constrainDirection=[0, 1, 0], constrainDistance=0.3,
             prerequisites=[G + "/Arm"], listeners=[G + "/ShowerButton"]), [jet(at=(0, 0.76, 0))]),
    obj("Arm", (1.88, 1.8, 0.82), "Arm", STEEL,
        [box_collider((0.5, 0.04, 0.04))] +
        part(0.3, constrainDirection=[1, 0, 0], constrainDistance=0.3,
             prerequisites=[G + "/Neck"], listeners=[G + "/ShowerButton"]),
        [jet(at=(-0.26, 0, 0))]),
    obj("Neck", (1.64, 1.73, 0.82), "Neck", STEEL,
        [box_collider((0.036, 0.14, 0.036))] +
        part(0.1, constrainDirection=[0, -1, 0], constrainDistance=0.2,
             prerequisites=[G + "/Head"], listeners=[G + "/ShowerButton"]),
        [jet(at=(0, -0.08, 0))]),
    obj("Head", (1.64, 1.645, 0.82), "Head", BRASS,
        [box_collider((0.18, 0.03, 0.18))] +
        part(0.2, constrainDirection=[0, -1, 0], constrainDistance=0.2,
             listeners=[G + "/ShowerButton"]),
        [jet(at=(0, -0.02, 0))]),
    obj("ShowerButton", (2.06, 1.2, 0.84), "ShowerButton", dict(color=[0.85, 0.15, 0.1],
                                                               smoothness=0.6),
        [box_collider((0.07, 0.07, 0.03)), {"type": "TouchAnim"},
         {"type": "Disassemble", "canDisassemble": False, "isScoring": False,
          "isOptional": True},
         {"type": "ShowerButton", "showerTargets": SHOWER, "prereqShowers": [G + "/Riser"],
          "onSoundClip": "click.wav", "offSoundClip": "click.wav", "pumpSoundClip": "hum.wav"},
         {"type": "ButtonSwitch", "touchListeners": [G + "/Barrel"],
          "onTranslate": [0, 0, 0.006], "offTranslate": [0, 0, 0]}]),
    obj("ShowerStream", (1.64, 1.0, 0.84), behaviours=[
        box_collider((0.2, 1.2, 0.2), trigger=True)]),
    obj("Barrel", (1.64, 0, 0.84), "Barrel", BARREL,
        [box_collider((0.56, 0.62, 0.56), (0, 0.31, 0))] +
        part(3, rotationDirection=[0, 0, 1], rotationAngle=110, rotationMandatory=True) +
        [{"type": "Liquid", "liquid": G + "/Barrel/Water", "cupUpAxis": [0, 1, 0],
          "liquidSplashSystem": "@BarrelSpill", "splashSoundClip": "click.wav",
          "targetCollider": G + "/ShowerStream", "maxVolume": 0.5, "minVolume": 0.02,
          "fillRate": 0.002, "volume": 0}],
        [obj("Water", (0, 0.06, 0), "BarrelWater", dict(WATER, enabled=False), [
            {"type": "WaterSurface", "waveStrength": 0.25, "waveLength": 0.2}])]),
    obj("Standpipe", (2.1, 0, -0.3), "Standpipe", STEEL,
        [box_collider((0.06, 0.45, 0.06), (0, 0.225, 0))]),
    obj("Hose", (2.1, 0.38, 0.3), "Hose", HOSE,
        [box_collider((1.1, 0.044, 0.044))] +
        part(0.5, canDisassemble=False, constrainDirection=[0, 0, -1], constrainDistance=0.25,
             prerequisites=[G + "/ClampA", G + "/ClampB"]) +
        [{"type": "Hose", "count": 2}], rotation=[0, 90, 0]),
] + [
    obj(name, (2.1, 0.38, z), "Clamp", STEEL,
        [box_collider((0.06, 0.08, 0.06))] +
        part(0.05, constrainDirection=[d, 0, 0], constrainDistance=0.2, constrainMandatory=True,
             listeners=[G + "/" + name]) +
        [{"type": "HoseClamp", "hose": G + "/Hose", "clampDistance": 0.15,
          "openSoundClip": "click.wav", "closeSoundClip": "click.wav"}], rotation=[0, 90, 0])
    for name, z, d in (("ClampA", -0.18, -1), ("ClampB", 0.78, 1))
])

templates = [
    obj("Ripple", (0, 0, 0), rotation=[-90, 0, 0], behaviours=[
        {"type": "ParticleSystem", "playOnAwake": False, "looping": False, "duration": 0.3,
         "startLifetime": [0.8, 1.0], "startSpeed": [0.25, 0.35], "startSize": [0.03, 0.05],
         "startColor": [0.85, 0.95, 1.0, 0.5], "rateOverTime": 0,
         "bursts": [{"time": 0, "count": 24}], "shape": "Cone", "radius": 0.05, "angle": 88,
         "maxParticles": 40}]),
    obj("Spray", (0, 0, 0), rotation=[-90, 0, 0], behaviours=[
        {"type": "ParticleSystem", "playOnAwake": False, "looping": False, "duration": 0.2,
         "startLifetime": [0.4, 0.7], "startSpeed": [0.8, 1.4], "startSize": [0.015, 0.03],
         "startColor": [0.9, 0.95, 1.0, 0.8], "rateOverTime": 0,
         "bursts": [{"time": 0, "count": 30}], "radius": 0.03, "angle": 30,
         "gravityModifier": 1, "maxParticles": 40}]),
    obj("BarrelSpill", (1.64, 0.3, 0.84), rotation=[0, 0, 0], behaviours=[
        {"type": "ParticleSystem", "playOnAwake": False, "looping": False, "duration": 0.5,
         "startLifetime": [0.6, 0.9], "startSpeed": [0.6, 1.2], "startSize": [0.02, 0.04],
         "startColor": [0.75, 0.88, 1.0, 0.7], "rateOverTime": 0,
         "bursts": [{"time": 0, "count": 80}], "shape": "Sphere", "radius": 0.2,
         "gravityModifier": 1, "maxParticles": 100}]),
]

scene = {
    "layers": {"8": "ConcaveRehit"},
    "include": [{"file": "common/level_rig.json",
                 "overrides": {"/WeaponUI": {"WeaponUI": {"buttonCount": 5}}}}],
    "objects": [
        {"name": "Main Camera", "tag": "MainCamera", "position": [0.55, 2.2, -3.4],
         "rotation": [22, 6, 0], "behaviours": [
             {"type": "Camera", "fieldOfView": 50, "nearClipPlane": 0.05, "farClipPlane": 60},
             {"type": "AudioListener"},
             {"type": "CapsuleMover", "height": 2, "radius": 0.3, "center": [0, -0.7, 0]},
             {"type": "MouseOrbit", "strafeSpeed": 0.3, "weaponRaycastDistance": 20,
              "listeners": ["/HUD", "/WeaponUI"]},
             {"type": "WaterFog", "waterLevel": LEVEL, "fogMode": "Exponential",
              "fogColor": [0.12, 0.32, 0.34], "fogDensity": 1.2,
              "ambientLight": [0.2, 0.38, 0.42], "haloStrength": 0.3, "flareStrength": 0,
              "waters": [P + "/Weeds"], "water4Top": [P + "/Water"]},
             {"type": "GlowController"}, {"type": "GlowComposite"}]},
        {"name": "Sun", "rotation": [52, -30, 0], "behaviours": [
            {"type": "Light", "lightType": "Directional", "color": [1, 0.96, 0.88],
             "intensity": 1.2, "shadows": "Soft"}]},
        {"name": "Sky", "behaviours": [{"type": "RenderEnvironment", "settings": {
            "ambientSkyColor": [0.55, 0.65, 0.8], "ambientGroundColor": [0.3, 0.33, 0.22],
            "skyTopColor": [0.28, 0.5, 0.85], "skyHorizonColor": [0.78, 0.86, 0.93],
            "skyGroundColor": [0.3, 0.36, 0.22]}}]},
        {"name": "HUD", "behaviours": [
            {"type": "LevelUI", "level": 33, "levelName": "Garden pond", "bombDuration": 4}]},
        obj("Lawn", (0, 0, 0), "Lawn", dict(color=[0.32, 0.5, 0.2], smoothness=0.05),
            [box_collider((14, 0.04, 14), (0, -0.02, 0))], layer=2),
        pond,
        garden,
    ],
    "templates": templates,
}

with open(os.path.join(ROOT, "scene.json"), "w") as f:
    json.dump(scene, f, indent=1)
    f.write("\n")
print("wrote", ROOT)
