"""The kitchen counter: a two-slot toaster, a blender with an apple in its jar and a rice
cooker. Builds levels/kitchen_counter/kitchen_counter.glb (one mesh per part, named as the
part) and writes the level's scene.json beside it, so that the meshes and the places of
the parts come from one description.

    blender -b --factory-startup -P models/kitchen_counter.py
"""

import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import appliance_shapes as s  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "levels",
                    "kitchen_counter")
GLB = "kitchen_counter.glb"

s.reset()

CHROME = dict(color=[0.78, 0.79, 0.82], metallic=1, smoothness=0.85)
BLACK = dict(color=[0.06, 0.06, 0.07], smoothness=0.4)
WHITE = dict(color=[0.92, 0.92, 0.89], smoothness=0.6)


s.use_model(GLB)
obj, part, box_collider = s.obj, s.part, s.box_collider


# ---- toaster ------------------------------------------------------------------------------

T = "/Kitchen/Toaster"

s.join("ToasterBase",
       s.box((0.30, 0.03, 0.22), (0, 0, -0.01), bevel=0.008),
       s.box((0.26, 0.006, 0.16), (0, 0.017, 0.0), bevel=0.002))

shell = s.box((0.28, 0.17, 0.16), (0, 0, 0), bevel=0.025)
for x in (-0.06, 0.06):
    shell = s.cut(shell, s.box((0.032, 0.2, 0.13), (x, 0.09, 0), bevel=0))
    shell = s.cut(shell, s.box((0.012, 0.11, 0.04), (x, 0.0, -0.08), bevel=0))
s.join("ToasterShell", shell)

for side, x in (("L", -0.06), ("R", 0.06)):
    s.join("ToasterLever" + side,
           s.box((0.05, 0.016, 0.032), (0, 0, 0), bevel=0.006),
           s.box((0.008, 0.008, 0.03), (0, 0, 0.028), bevel=0))
    crust = s.box((0.022, 0.09, 0.112), (0, -0.012, 0), bevel=0.006)
    crown = s.cylinder(0.056, 0.022, (0, 0.012, 0), axis="x", bevel=0.006)
    crown = s.cut(crown, s.box((0.03, 0.1, 0.14), (0, -0.03, 0), bevel=0))
    s.join("ToasterBread" + side, crust, crown)
    wires = s.box((0.002, 0.004, 0.12), (0, -0.055, 0), bevel=0)
    s.array(wires, 12, (0, 0.01, 0))
    s.join("ToasterElement" + side, s.box((0.003, 0.125, 0.125), (0.002, 0, 0), bevel=0), wires)

knob = s.cylinder(0.02, 0.02, (0, 0, 0), axis="z", bevel=0.004)
s.join("ToasterKnob", knob, s.box((0.004, 0.016, 0.006), (0, 0.008, -0.011), bevel=0))

# ---- blender ------------------------------------------------------------------------------

s.join("BlenderBase",
       s.box((0.17, 0.12, 0.17), (0, 0, 0), bevel=0.03),
       s.cylinder(0.07, 0.012, (0, 0.064, 0), bevel=0.004))
s.join("BlenderKnob",
       s.cylinder(0.024, 0.02, (0, 0, 0), axis="z", bevel=0.005),
       s.box((0.006, 0.03, 0.008), (0, 0, -0.012), bevel=0.002))
drive = s.cylinder(0.024, 0.012, (0, 0, 0), vertices=12, bevel=0.002)
s.join("BlenderDrive", drive)
jar = s.lathe([(0.05, -0.085), (0.058, -0.08), (0.072, 0.075), (0.074, 0.08), (0.068, 0.08),
               (0.066, 0.075), (0.052, -0.07), (0.0, -0.07)])
s.join("BlenderJar", jar, s.box((0.014, 0.12, 0.03), (0.085, 0.0, 0), bevel=0.006))
blade_a = s.box((0.09, 0.002, 0.014), (0, 0, 0), bevel=0)
blade_b = s.box((0.014, 0.002, 0.07), (0, 0.006, 0), bevel=0)
s.join("BlenderBlade", blade_a, blade_b, s.cylinder(0.008, 0.014, (0, -0.004, 0), bevel=0))
s.join("BlenderLid",
       s.cylinder(0.076, 0.014, (0, 0, 0), bevel=0.004),
       s.cylinder(0.022, 0.02, (0, 0.012, 0), bevel=0.004))
apple = s.lathe([(0.0, -0.028), (0.018, -0.027), (0.03, -0.012), (0.032, 0.006), (0.026, 0.022),
                 (0.008, 0.026), (0.0, 0.02)])
s.join("Apple", apple, s.cylinder(0.002, 0.014, (0, 0.03, 0), vertices=8, bevel=0))

# ---- rice cooker --------------------------------------------------------------------------

body = s.lathe([(0.0, 0.0), (0.11, 0.0), (0.122, 0.012), (0.125, 0.04), (0.122, 0.16),
                (0.115, 0.17), (0.105, 0.17), (0.105, 0.05), (0.0, 0.05)])
s.join("RiceBody", body, s.box((0.07, 0.05, 0.02), (0, 0.06, -0.118), bevel=0.008))
s.join("RiceLid", s.lathe([(0.0, 0.04), (0.06, 0.035), (0.1, 0.02), (0.118, 0.004), (0.118, 0.0),
                          (0.0, 0.0)], center=(0, 0, -0.105)),
       s.box((0.04, 0.012, 0.02), (0, 0.01, -0.215), bevel=0.004))
s.join("RicePot", s.lathe([(0.0, -0.06), (0.098, -0.06), (0.102, 0.055), (0.108, 0.06),
                           (0.094, 0.06), (0.092, -0.052), (0.0, -0.052)]))
s.join("RawRice", s.cylinder(0.09, 0.03, (0, 0, 0), vertices=40, bevel=0.004))
s.join("CookedRice", s.lathe([(0.0, 0.03), (0.06, 0.026), (0.09, 0.01), (0.091, -0.015),
                              (0.0, -0.015)]))
s.join("RiceWater", s.cylinder(0.091, 0.004, (0, 0, 0), vertices=40, bevel=0))
s.join("RiceSwitch", s.box((0.04, 0.026, 0.018), (0, 0, 0), bevel=0.006))
s.join("RiceOpenButton", s.box((0.03, 0.01, 0.02), (0, 0, 0), bevel=0.004))
s.join("RiceHingePin", s.cylinder(0.006, 0.07, (0, 0, 0), axis="x", bevel=0.001))

# ---- counter ------------------------------------------------------------------------------

s.join("Counter", s.box((1.5, 0.05, 0.7), (0, 0, 0), bevel=0.01))
tiles = s.box((0.29, 0.29, 0.01), (-0.6, 0.2, 0), bevel=0.004)
s.array(tiles, 5, (0.3, 0, 0))
tiles2 = s.box((0.29, 0.29, 0.01), (-0.6, 0.5, 0), bevel=0.004)
s.array(tiles2, 5, (0.3, 0, 0))
s.join("Splashback", tiles, tiles2)

s.export(ROOT, GLB)

# ---- the level ----------------------------------------------------------------------------

smoke = {"type": "ParticleSystem", "playOnAwake": False, "duration": 1,
         "startLifetime": [1.0, 1.8], "startSpeed": [0.04, 0.09], "startSize": [0.02, 0.04],
         "startColor": [0.55, 0.55, 0.55, 0.45], "rateOverTime": 18, "radius": 0.02,
         "angle": 15, "gravityModifier": -0.02, "maxParticles": 80}


def slot(side, x):
    return [
        obj("Lever" + side, (x, 0.17, -0.097), "ToasterLever" + side, BLACK,
            [box_collider((0.05, 0.02, 0.05))] +
            part(0.03, constrainDirection=[0, -1, 0], constrainDistance=0.08,
                 disassembleOnExceedConstraint=False, prerequisites=[T + "/Shell"],
                 listeners=[T + "/Lever" + side, T + "/Logic" + side]) +
            [{"type": "ButtonSlideSwitch", "onDistance": 0.07, "offDistance": 0.01,
              "onSoundClip": "click.wav", "offSoundClip": "click.wav",
              "touchListeners": [T + "/Logic" + side, T + "/Bread" + side,
                                 T + "/Element" + side]},
             {"type": "Reconstrain", "constraints": [
                 {"constrainCondition": "LinkedDisassemble", "constrainDirection": [0, 0, -1],
                  "constrainDistance": 0.06, "disassembleOnExceedConstraint": True}]}]),
        obj("Logic" + side, (0, 0, 0), behaviours=[
            {"type": "Toaster", "offTimer": 6, "transitionTime": 0.4,
             "buttonLogic": T + "/Lever" + side, "slideSwitch": T + "/Lever" + side,
             "slideRod": T + "/Shell", "toaster": T + "/Logic" + ("R" if side == "L" else "L")}]),
        obj("Slot" + side, (x, 0.12, 0), behaviours=[box_collider((0.03, 0.14, 0.13), trigger=True)]),
        obj("Bread" + side, (x, 0.2, 0), "ToasterBread" + side,
            dict(color=[0.95, 0.85, 0.62], smoothness=0.1),
            [box_collider((0.024, 0.13, 0.112))] +
            part(0.05, constrainDirection=[0, 1, 0], constrainDistance=0.25,
                 prerequisites=[T + "/Shell"]) +
            [{"type": "ToasterBread", "toasterCollider": T + "/Slot" + side,
              "breadSmoke": T + "/Bread" + side + "/Smoke", "blendMultiplier": 0.2,
              "blackDivisor": 3, "onTint": [0.12, 0.07, 0.04, 1],
              "toastTint": [0.74, 0.46, 0.2, 1]}],
            [obj("Smoke", (0, 0.08, 0), rotation=[-90, 0, 0],
                 behaviours=[smoke, {"type": "ParticleLinked"}])]),
        obj("Element" + side, (x + (-0.015 if x < 0 else 0.015), 0.12, 0), "ToasterElement" + side,
            dict(color=[0.32, 0.28, 0.24], smoothness=0.2),
            [box_collider((0.006, 0.125, 0.125))] +
            part(0.05, constrainDirection=[0, 1, 0], constrainDistance=0.25,
                 prerequisites=[T + "/Bread" + side]) +
            [{"type": "ToasterElement", "onTint": [1.0, 0.32, 0.04, 1], "transitionTime": 1.5,
              "lightIntensity": 0.9}],
            [obj("Glow", (0, 0.07, 0), behaviours=[
                {"type": "Light", "lightType": "Point", "color": [1, 0.45, 0.15],
                 "intensity": 0, "range": 0.35}])]),
    ]


toaster = obj("Toaster", (-0.46, 0.0, 0.02), behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 2}], children=[
    obj("Base", (0, 0.015, 0), "ToasterBase", BLACK,
        [box_collider((0.30, 0.03, 0.22), (0, 0, -0.01))]),
    obj("Shell", (0, 0.115, 0), "ToasterShell", CHROME,
        [box_collider((0.28, 0.17, 0.16))] +
        part(0.4, constrainDirection=[0, 1, 0], constrainDistance=0.3,
             listeners=[T + "/LeverL", T + "/LeverR", T + "/Knob"])),
    obj("Knob", (0, 0.035, -0.125), "ToasterKnob", BLACK,
        [box_collider((0.04, 0.04, 0.02))] +
        part(0.02, rotationDirection=[0, 0, 1], rotationAngle=300,
             disassembleOnExceedConstraint=False, prerequisites=[T + "/Shell"],
             listeners=[T + "/LogicL", T + "/LogicR"]) +
        [{"type": "Reconstrain", "constraints": [
            {"constrainCondition": "LinkedDisassemble", "constrainDirection": [0, 0, -1],
             "constrainDistance": 0.05, "disassembleOnExceedConstraint": True}]}]),
] + slot("L", -0.06) + slot("R", 0.06))

B = "/Kitchen/Blender"
blender = obj("Blender", (0.0, 0.0, 0.04), behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 3}], children=[
    obj("Base", (0, 0.06, 0), "BlenderBase", dict(color=[0.7, 0.08, 0.08], metallic=0.2,
                                                    smoothness=0.7),
        [box_collider((0.17, 0.12, 0.17))]),
    obj("Knob", (0, 0.06, -0.092), "BlenderKnob", CHROME,
        [box_collider((0.05, 0.05, 0.02))] +
        part(0.02, rotationDirection=[0, 0, 1], rotationAngle=120,
             disassembleOnExceedConstraint=False, prerequisites=[B + "/Jar", B + "/Drive"],
             listeners=[B + "/Drive", B + "/Jar/Blade"]),
        rotation=[30, 0, 0]),  # the control face leans back
    obj("Drive", (0, 0.128, 0), "BlenderDrive", CHROME,
        [box_collider((0.05, 0.012, 0.05))] +
        part(0.05, constrainDirection=[0, 1, 0], constrainDistance=0.1,
             prerequisites=[B + "/Jar"]) +
        [{"type": "Blender", "linkedRotationDirection": [0, 1, 0], "motorSoundClip": "hum.wav",
          "onSoundClip": "click.wav", "jarBlade": B + "/Jar/Blade", "knob": B + "/Knob"}]),
    obj("Jar", (0, 0.22, 0), "BlenderJar",
        dict(shader="LitTransparent", color=[0.82, 0.92, 0.96, 0.3], smoothness=0.95),
        [box_collider((0.15, 0.17, 0.15))] +
        part(0.3, constrainDirection=[0, 1, 0], constrainDistance=0.3,
             prerequisites=[B + "/Lid"], listeners=[B + "/Drive"]),
        [obj("Blade", (0, -0.062, 0), "BlenderBlade", CHROME, [
            {"type": "Blender", "linkedRotationDirection": [0, 1, 0]}]),
         obj("BlendZone", (0, -0.04, 0), behaviours=[
             box_collider((0.09, 0.05, 0.09), trigger=True)]),
         obj("Apple", (0, -0.035, 0), "Apple", dict(color=[0.75, 0.08, 0.06], smoothness=0.7),
             [{"type": "SphereCollider", "radius": 0.03}] +
             part(0.1, constrainDirection=[0, 1, 0], constrainDistance=0.2,
                  prerequisites=[B + "/Lid"], isOptional=True) +
             [{"type": "Apple", "blenderBlade": B + "/Jar/Blade",
               "targetCollider": B + "/Jar/BlendZone"}],
             [obj("Pulp", (0, 0, 0), behaviours=[
                 {"type": "ParticleSystem", "playOnAwake": False, "looping": False,
                  "duration": 1.5, "startLifetime": [0.5, 1.2], "startSpeed": [0.05, 0.2],
                  "startSize": [0.006, 0.014], "startColor": [0.95, 0.9, 0.6, 1],
                  "rateOverTime": 120, "radius": 0.03, "gravityModifier": 0.3,
                  "maxParticles": 200}])])],
        ),
    obj("Lid", (0, 0.31, 0), "BlenderLid", BLACK,
        [box_collider((0.15, 0.03, 0.15))] +
        part(0.05, constrainDirection=[0, 1, 0], constrainDistance=0.1)),
])

R = "/Kitchen/RiceCooker"
rice = obj("RiceCooker", (0.46, 0.0, 0.03), behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 3}], children=[
    obj("Body", (0, 0, 0), "RiceBody", WHITE,
        [box_collider((0.24, 0.05, 0.24), (0, 0.025, 0)),
         box_collider((0.24, 0.12, 0.02), (0, 0.11, 0.11)),
         box_collider((0.24, 0.12, 0.02), (0, 0.11, -0.11)),
         box_collider((0.02, 0.12, 0.24), (0.11, 0.11, 0)),
         box_collider((0.02, 0.12, 0.24), (-0.11, 0.11, 0))],
        [obj("Steam", (0, 0.23, 0.02), rotation=[-90, 0, 0], behaviours=[
            dict(smoke, startColor=[0.95, 0.95, 0.95, 0.35]),
            {"type": "ParticleLinked"}])]),
    obj("CookSwitch", (0, 0.05, -0.133), "RiceSwitch", dict(color=[0.95, 0.5, 0.1], smoothness=0.6),
        [box_collider((0.04, 0.026, 0.018)), {"type": "TouchAnim"},
         {"type": "Disassemble", "canDisassemble": False, "isScoring": False,
          "isOptional": True},
         {"type": "ButtonSwitch", "onSoundClip": "click.wav", "offSoundClip": "click.wav",
          "onTranslate": [0, -0.008, 0], "offTranslate": [0, 0.008, 0],
          "touchListeners": [R + "/Pot"]}]),
    obj("OpenButton", (0, 0.155, -0.12), "RiceOpenButton", dict(color=[0.5, 0.5, 0.52]),
        [box_collider((0.03, 0.012, 0.02)), {"type": "TouchAnim"},
         {"type": "Disassemble", "canDisassemble": False, "isScoring": False,
          "isOptional": True},
         {"type": "ButtonSwitch", "isOn": True, "singleState": True,
          "touchListeners": [R + "/Lid"]}]),
    obj("Lid", (0, 0.17, 0.105), "RiceLid", WHITE,
        [box_collider((0.24, 0.04, 0.24), (0, 0.02, -0.105))] +
        part(0.3, canDisassemble=False, disassembleOnExceedConstraint=False,
             listeners=[R + "/Lid", R + "/Pot"]) +
        [{"type": "RiceCover", "closeThreshold": 20, "buttonSwitch": R + "/CookSwitch",
          "onSoundClip": "click.wav", "offSoundClip": "click.wav"}]),
    obj("HingePin", (0, 0.17, 0.128), "RiceHingePin", CHROME,
        [box_collider((0.07, 0.014, 0.014))] +
        part(0.01, constrainDirection=[1, 0, 0], constrainDistance=0.08,
             listeners=[R + "/Lid"])),
    obj("Pot", (0, 0.11, 0), "RicePot", dict(color=[0.8, 0.8, 0.82], metallic=1, smoothness=0.7),
        [box_collider((0.2, 0.12, 0.2))] +
        part(0.4, constrainDirection=[0, 1, 0], disassembleOnExceedConstraint=False,
             prerequisites=[R + "/Lid"]) +
        [{"type": "RicePot", "rawRice": R + "/Pot/RawRice", "cookedRice": R + "/Pot/CookedRice",
          "riceWater": R + "/Pot/Water", "riceSwitch": R + "/CookSwitch", "riceCookTime": 10,
          "riceSteam": R + "/Body/Steam", "slideFactor": 0.05, "maxSlide": 0.22}],
        [obj("RawRice", (0, -0.035, 0), "RawRice", dict(color=[0.97, 0.96, 0.9], smoothness=0.2)),
         obj("Water", (0, -0.012, 0), "RiceWater",
             dict(shader="LitTransparent", color=[0.7, 0.82, 0.9, 0.45], smoothness=0.95)),
         obj("CookedRice", (0, -0.035, 0), "CookedRice",
             dict(color=[0.99, 0.99, 0.97], smoothness=0.15),
             [box_collider((0.18, 0.045, 0.18), (0, 0.008, 0)),
              {"type": "PrepRigidbody", "mass": 0.2},
              {"type": "Disassemble", "constrainDirection": [0, 1, 0],
               "constrainDistance": 0.15, "isOptional": True}], active=False)],
        ),
])

scene = {
    "layers": {"8": "ConcaveRehit"},
    # The weapon bar and its catalogue are shared by every level.
    "include": [{"file": "common/level_rig.json"}],
    "objects": [
        {"name": "Main Camera", "position": [0.0, 0.7, -1.1], "rotation": [18, 0, 0],
         "tag": "MainCamera", "behaviours": [
             {"type": "Camera", "fieldOfView": 45, "nearClipPlane": 0.05, "farClipPlane": 50},
             {"type": "AudioListener"},
             # Switched off: the camera flies free; weapons are scaled by the drop / 1.7.
             {"type": "CapsuleMover", "enabled": False, "height": 0.2, "radius": 0.1,
              "center": [0, -0.45, 0]},
             {"type": "MouseOrbit", "strafeSpeed": 0.15, "listeners": ["/HUD", "/WeaponUI"]},
             {"type": "GlowController"}, {"type": "GlowComposite"}]},
        {"name": "Sun", "rotation": [50, -30, 0], "behaviours": [
            {"type": "Light", "lightType": "Directional", "color": [1, 0.96, 0.88],
             "intensity": 1.1, "shadows": "Soft"}]},
        {"name": "Kitchen Lamp", "position": [0.2, 0.9, -0.5], "behaviours": [
            {"type": "Light", "lightType": "Point", "color": [1, 0.88, 0.7], "intensity": 0.5,
             "range": 3}]},
        {"name": "HUD", "behaviours": [
            {"type": "LevelUI", "level": 10, "levelName": "Kitchen counter"},
            {"type": "MovieRecorder"}]},
        {"name": "Floor", "mesh": "plane", "behaviours": [
            box_collider((10, 0.01, 10)),
            {"type": "MeshRenderer", "modelMaterials": False, "color": [0.42, 0.4, 0.38], "smoothness": 0.1}]},
        obj("Counter", (0, 0.35, 0), "Counter", dict(color=[0.3, 0.32, 0.34], smoothness=0.8),
            [box_collider((1.5, 0.05, 0.7))]),
        obj("Splashback", (0, 0.375, 0.36), "Splashback",
            dict(color=[0.86, 0.9, 0.88], smoothness=0.9)),
        obj("Kitchen", (0, 0.375, 0), children=[toaster, blender, rice]),
    ],
}

with open(os.path.join(ROOT, "scene.json"), "w") as f:
    json.dump(scene, f, indent=1)
    f.write("\n")
print("wrote", ROOT)
