"""The guns and launchers of the weapon bar and their rounds, shared by every level through
levels/common/weapons.gltf: a field cannon and its ball, a pod of three rockets, a machine
gun on a tripod and its bullet, a small tank and its shell.

Each weapon stands on its own origin (the ground under it) and fires along +z; each round
is centred on its origin and points along +z. The level rig places the rounds at the
muzzles. Run by scripts/make_models.sh."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))

from mathutils import Matrix, Vector  # noqa: E402

import palette as P  # noqa: E402
from shapes import (box, cylinder, export, join, lathe, material, out_path, reset,  # noqa: E402
                    sphere, transformed, tube)

reset()
oak = material("Carriage oak", (0.45, 0.3, 0.17), roughness=0.7)
bronze = material("Gun bronze", (0.62, 0.45, 0.22), metallic=0.9, roughness=0.35)
iron = material("Black iron", (0.12, 0.12, 0.13), metallic=0.7, roughness=0.5)
olive = material("Olive drab", (0.33, 0.36, 0.2), roughness=0.6)
olive_dark = material("Dark olive", (0.22, 0.24, 0.14), roughness=0.65)
white = material("Rocket white", (0.9, 0.9, 0.86), roughness=0.4)
red = material("Warhead red", (0.75, 0.1, 0.06), roughness=0.4)
gunmetal = material("Gunmetal", (0.2, 0.21, 0.23), metallic=0.8, roughness=0.4)
track = material("Track rubber", (0.08, 0.08, 0.08), roughness=0.9)


def strut(a, b, radius, mat):
    """A round rod from point `a` to point `b`."""
    a, b = Vector(a), Vector(b)
    rod = cylinder(radius, (b - a).length, (0, 0, 0), "y", mat, segments=8)
    rod.data.transform(Vector((0, 1, 0)).rotation_difference(b - a).to_matrix().to_4x4())
    rod.data.transform(Matrix.Translation((a + b) / 2))
    return rod


# ---- the field cannon: a bronze barrel on an oak carriage with two spoked wheels

def wheel(x, y, z, r, mat_rim, mat_hub):
    parts = [tube(r, r - 0.02, 0.035, (x, y, z), "x", mat_rim, segments=32),
             cylinder(0.035, 0.06, (x, y, z), "x", mat_hub, segments=16)]
    for k in range(8):
        a = 180.0 * k / 8
        spoke = box((0.012, r * 2 - 0.03, 0.014), (0, 0, 0), mat_rim)
        parts.append(transformed(spoke, (a, 0, 0), (x, y, z)))
    return parts


barrel = lathe([(0, -0.33), (0.05, -0.33), (0.075, -0.3), (0.088, -0.26), (0.084, -0.2),
                (0.08, -0.05), (0.068, 0.3), (0.074, 0.36), (0.074, 0.45), (0.042, 0.45),
                (0.042, 0.32), (0, 0.32)], (0, 0.33, 0), "z", bronze, segments=32)
trunnion = cylinder(0.022, 0.24, (0, 0.33, -0.05), "x", bronze, segments=12)
cheeks = [box((0.05, 0.2, 0.5), (s * 0.12, 0.24, -0.1), oak, bevel=0.01) for s in (-1, 1)]
trail = transformed(box((0.16, 0.07, 0.5), (0, 0, 0), oak, bevel=0.01), (-14, 0, 0),
                    (0, 0.1, -0.48))
axle = cylinder(0.022, 0.46, (0, 0.17, -0.05), "x", iron, segments=12)
wheels = wheel(0.21, 0.17, -0.05, 0.17, oak, iron) + wheel(-0.21, 0.17, -0.05, 0.17, oak, iron)
join([barrel, trunnion, axle, trail] + cheeks + wheels, "Cannon")
join([sphere(0.055, mat=iron, segments=16)], "CannonBall")


# ---- the rocket pod: three launch tubes on a post, each holding one rocket

def rocket_mesh(name):
    body = lathe([(0, -0.2), (0.03, -0.2), (0.034, -0.18), (0.034, 0.12), (0.031, 0.155),
                  (0, 0.155)], (0, 0, 0), "z", white, segments=20)
    nose = lathe([(0, 0.155), (0.031, 0.155), (0.024, 0.19), (0.012, 0.225), (0, 0.242)],
                 (0, 0, 0), "z", red, segments=20)
    fins = [transformed(box((0.004, 0.05, 0.07), (0, 0.045, -0.16), olive_dark), (0, 0, a))
            for a in (45, 135, 225, 315)]
    return join([body, nose] + fins, name)


rocket_mesh("Rocket")
tubes = [tube(0.048, 0.04, 0.6, (x, 0.45, 0), "z", olive, segments=24) for x in (-0.11, 0, 0.11)]
bands = [box((0.36, 0.12, 0.03), (0, 0.45, z), olive_dark, bevel=0.008) for z in (-0.2, 0.2)]
post = cylinder(0.03, 0.36, (0, 0.2, 0), "y", gunmetal, segments=16)
head = box((0.1, 0.05, 0.12), (0, 0.38, 0), gunmetal, bevel=0.01)
feet = []
for k in range(3):
    a = math.radians(90 + 120 * k)
    feet.append(strut((0, 0.3, 0), (math.cos(a) * 0.24, 0, math.sin(a) * 0.24), 0.014, gunmetal))
join(tubes + bands + [post, head] + feet, "RocketPod")


# ---- the machine gun on a tripod, with its ammunition box

receiver = box((0.085, 0.1, 0.3), (0, 0.46, -0.02), gunmetal, bevel=0.008)
mg_barrel = cylinder(0.014, 0.46, (0, 0.47, 0.36), "z", iron, segments=12)
jacket = tube(0.026, 0.02, 0.26, (0, 0.47, 0.25), "z", gunmetal, segments=16)
muzzle = cylinder(0.02, 0.04, (0, 0.47, 0.58), "z", iron, segments=12)
sight = box((0.01, 0.04, 0.01), (0, 0.53, 0.1), iron)
grips = [cylinder(0.012, 0.07, (s * 0.04, 0.46, -0.2), "y", track, segments=10) for s in (-1, 1)]
ammo = box((0.09, 0.12, 0.18), (-0.1, 0.42, 0.0), olive, bevel=0.006)
cradle = box((0.06, 0.06, 0.08), (0, 0.385, 0.0), gunmetal, bevel=0.005)
tripod = [strut((0, 0.37, 0), foot, 0.013, gunmetal)
          for foot in [(0.0, 0, 0.36), (-0.27, 0, -0.24), (0.27, 0, -0.24)]]
join([receiver, mg_barrel, jacket, muzzle, sight, ammo, cradle] + grips + tripod, "MachineGun")
join([lathe([(0, -0.02), (0.008, -0.02), (0.008, 0.006), (0.005, 0.016), (0, 0.022)],
            (0, 0, 0), "z", P.brass(), segments=10)], "Bullet")


# ---- the tank: a hull on two tracks, a turret and a long gun

hull = box((0.5, 0.14, 0.9), (0, 0.2, 0), olive, bevel=0.015)
glacis = transformed(box((0.5, 0.02, 0.2), (0, 0, 0), olive, bevel=0.006), (-35, 0, 0),
                     (0, 0.22, 0.5))
deck = box((0.42, 0.02, 0.3), (0, 0.28, -0.28), olive_dark, bevel=0.005)
tracks = []
for s in (-1, 1):
    x = s * 0.29
    tracks.append(box((0.12, 0.14, 0.78), (x, 0.09, 0), track, bevel=0.02))
    for z in (-0.39, 0.39):
        tracks.append(cylinder(0.07, 0.12, (x, 0.09, z), "x", track, segments=16))
    for k in range(5):
        z = -0.3 + 0.15 * k
        tracks.append(cylinder(0.05, 0.13, (x, 0.07, z), "x", olive_dark, segments=14))
    tracks.append(box((0.14, 0.012, 0.9), (x, 0.175, 0), olive_dark))
turret = lathe([(0, 0.0), (0.2, 0.0), (0.21, 0.03), (0.19, 0.1), (0.12, 0.13), (0, 0.13)],
               (0, 0.27, -0.05), "y", olive, segments=28)
gun = cylinder(0.022, 0.56, (0, 0.33, 0.4), "z", olive_dark, segments=14)
brake = cylinder(0.032, 0.06, (0, 0.33, 0.68), "z", iron, segments=14)
mantlet = box((0.14, 0.08, 0.08), (0, 0.33, 0.13), olive, bevel=0.01)
hatch = cylinder(0.06, 0.025, (0.06, 0.41, -0.1), "y", olive_dark, segments=16)
join([hull, glacis, deck, turret, gun, brake, mantlet, hatch] + tracks, "Tank")
join([lathe([(0, -0.05), (0.02, -0.05), (0.02, 0.02), (0.012, 0.045), (0, 0.055)],
            (0, 0, 0), "z", P.brass(), segments=14)], "TankShell")

export(out_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels",
                             "common", "weapons.gltf")))
