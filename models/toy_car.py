# The toy car level: a chunky toy car on a wooden table, driven by the on-screen arrows (and
# steered by its remote's knob) towards a chequered flag, and a wooden train on its track
# that runs on its cab lever; then both are taken apart: bumpers, cabin, battery, wheels,
# chimney, cab roof.
#   blender -b --factory-startup -P models/toy_car.py
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devices_shapes as s  # noqa: E402

LEVEL = "toy_car"
GLB = "toy_car.glb"
TOP = 0.4  # table top height

s.reset()
wood = s.mat("wood", (0.45, 0.27, 0.14), 0.0, 0.55)
leg = s.mat("legs", (0.32, 0.19, 0.1), 0.0, 0.6)
paint = s.mat("paint", (0.82, 0.09, 0.07), 0.3, 0.3)
glass = s.mat("glass", (0.55, 0.75, 0.9), 0.1, 0.08)
rubber = s.mat("rubber", (0.05, 0.05, 0.05), 0.0, 0.9)
chrome = s.mat("chrome", (0.85, 0.86, 0.88), 1.0, 0.2)
lamp = s.mat("lamp", (1.0, 0.95, 0.7), 0.0, 0.2)
battery = s.mat("battery", (0.12, 0.35, 0.8), 0.1, 0.45)
cloth = s.mat("cloth", (0.95, 0.95, 0.95), 0.0, 0.8)
dark = s.mat("dark", (0.12, 0.12, 0.14), 0.2, 0.5)

# ---- the table and the flag
table = s.model("Table", [
    (wood, [s.box((2.6, 0.05, 1.5), wood, at=(0, -0.025, 0), bevel=0.012, segments=3)]),
    (leg, [s.cyl(0.035, TOP - 0.05, leg, at=(x, -(TOP - 0.05) / 2 - 0.05, z), verts=24)
           for x in (-1.2, 1.2) for z in (-0.65, 0.65)]),
])
flag = s.model("Flag", [
    (chrome, [s.cyl(0.006, 0.3, chrome, at=(0, 0.15, 0), verts=12),
              s.sphere(0.012, chrome, at=(0, 0.305, 0))]),
    (cloth, [s.box((0.002, 0.08, 0.12), cloth, at=(0, 0.25, 0.062))]),
    (dark, [s.box((0.003, 0.04, 0.03), dark, at=(0, 0.27, 0.015 + 0.06 * i))
            for i in range(2)] + [s.box((0.003, 0.04, 0.03), dark, at=(0, 0.23, 0.045 + 0.06 * i))
                                  for i in range(2)]),
])

# ---- the car: forward is +z, its origin on the table under its middle
R = 0.038  # wheel radius
body_shell = s.box((0.16, 0.06, 0.30), paint, at=(0, 0.06, 0), bevel=0.02, segments=4)
# The battery bay under the cabin.
s.cut(body_shell, s.box((0.07, 0.05, 0.09), paint, at=(0, 0.09, -0.02)))
# Wheel arches.
for x in (-0.085, 0.085):
    for z in (-0.1, 0.1):
        s.cut(body_shell, s.cyl(R + 0.006, 0.05, paint, at=(x, R, z), axis="x"))
body = s.model("Body", [
    (paint, [body_shell]),
    (lamp, [s.sphere(0.012, lamp, at=(x, 0.07, 0.148), scale=(1, 1, 0.5)) for x in (-0.05, 0.05)]),
    (dark, [s.box((0.1, 0.02, 0.004), dark, at=(0, 0.055, 0.149)),
            s.cyl(0.006, 0.19, dark, at=(0, R, 0.1), axis="x", verts=12),
            s.cyl(0.006, 0.19, dark, at=(0, R, -0.1), axis="x", verts=12)]),
])
cabin_shell = s.box((0.14, 0.075, 0.15), paint, at=(0, 0.1275, -0.02), bevel=0.018, segments=4)
s.cut(cabin_shell, s.box((0.2, 0.04, 0.11), paint, at=(0, 0.13, -0.02)))   # side windows
s.cut(cabin_shell, s.box((0.11, 0.04, 0.2), paint, at=(0, 0.13, -0.02)))   # front and back
cabin = s.model("Cabin", [
    (paint, [cabin_shell]),
    (glass, [s.box((0.132, 0.038, 0.142), glass, at=(0, 0.13, -0.02))]),
])
steering = s.model("SteeringWheel", [
    (dark, [s.torus(0.016, 0.003, dark, at=(0, 0, 0), axis="z"),
            s.box((0.03, 0.003, 0.003), dark, at=(0, 0, 0))]),
])
batt = s.model("Battery", [
    (battery, [s.box((0.06, 0.04, 0.08), battery, at=(0, 0, 0), bevel=0.004)]),
    (chrome, [s.cyl(0.006, 0.012, chrome, at=(x, 0.024, 0.025), verts=16) for x in (-0.015, 0.015)]),
])
wheels = {}
for name in ("WheelFL", "WheelFR", "WheelRL", "WheelRR"):
    side = -1 if name.endswith("L") else 1
    tyre = s.lathe([(0.022, -0.012), (0.032, -0.013), (R, -0.008), (R, 0.008), (0.032, 0.013),
                    (0.022, 0.012)], rubber, axis="x", steps=40)
    wheels[name] = s.model(name, [
        (rubber, [tyre]),
        (chrome, [s.cyl(0.023, 0.02, chrome, axis="x", verts=32),
                  s.sphere(0.008, chrome, at=(0.011 * side, 0, 0))]),
    ])
bumpers = {}
for name, z in (("BumperFront", 0.155), ("BumperBack", -0.155)):
    bumpers[name] = s.model(name, [
        (chrome, [s.box((0.15, 0.018, 0.014), chrome, at=(0, 0, 0), bevel=0.006, segments=3)]),
    ])

# ---- the remote control: its knob steers the car through a message filter
remote = s.model("Remote", [
    (dark, [s.box((0.16, 0.04, 0.1), dark, at=(0, 0.02, 0), bevel=0.012, segments=3)]),
    (chrome, [s.cyl(0.003, 0.12, chrome, at=(0.06, 0.1, 0.03), verts=8)]),
])
knob = s.model("Knob", [
    (paint, [s.cyl(0.03, 0.02, paint, at=(0, 0.01, 0), verts=32, bevel=0.004)]),
    (lamp, [s.box((0.006, 0.004, 0.026), lamp, at=(0, 0.021, 0.012))]),
])

# ---- the wooden train on its track: forward is +z, its origin on the track under its middle
track = s.model("Track", [
    (chrome, [s.box((0.006, 0.01, 2.3), chrome, at=(x, 0.012, 0)) for x in (-0.04, 0.04)]),
    (leg, [s.array(s.box((0.13, 0.008, 0.025), leg, at=(0, 0.004, -1.12)), 33, (0, 0, 0.07))]),
])
TR = 0.025  # train wheel radius
loco = s.model("Loco", [
    (battery, [s.cyl(0.04, 0.2, battery, at=(0, 0.075, 0.03), axis="z", verts=32, bevel=0.004),
               s.box((0.1, 0.02, 0.26), battery, at=(0, 0.035, 0), bevel=0.004)]),
    (paint, [s.box((0.1, 0.09, 0.08), paint, at=(0, 0.09, -0.09), bevel=0.008),
             s.cyl(0.042, 0.012, paint, at=(0, 0.075, 0.135), axis="z", verts=32)]),
])
chimney = s.model("Chimney", [(dark, [s.cyl(0.014, 0.05, dark, at=(0, 0.025, 0), verts=20),
                                      s.cyl(0.02, 0.012, dark, at=(0, 0.05, 0), verts=20)])])
cab_roof = s.model("CabRoof", [(dark, [s.box((0.12, 0.012, 0.1), dark, bevel=0.004)])])
train_wheels = {n: s.model(n, [(paint, [s.cyl(TR, 0.012, paint, axis="x", verts=24)]),
                               (chrome, [s.cyl(0.008, 0.014, chrome, axis="x", verts=12)])])
                for n in ("TrainWheelFL", "TrainWheelFR", "TrainWheelRL", "TrainWheelRR")}
lever = s.model("Lever", [(chrome, [s.cyl(0.004, 0.06, chrome, at=(0, 0.03, 0), verts=10)]),
                          (lamp, [s.sphere(0.01, lamp, at=(0, 0.062, 0))])])

s.export(LEVEL, GLB)

# ---- the scene
def car_part(name, built, position, slide, distance, prerequisites=()):
    return s.touch_part(GLB, name, built, position, mass=0.05, prerequisites=prerequisites,
                        constrainDirection=slide, constrainDistance=distance)


wheel_objects = {}
for name, x, z in (("WheelFL", -0.095, 0.1), ("WheelFR", 0.095, 0.1), ("WheelRL", -0.095, -0.1),
                   ("WheelRR", 0.095, -0.1)):
    side = -1 if name.endswith("L") else 1
    local = [0, 0, 0] if name.startswith("WheelF") else [x, R, z]
    wheel_objects[name] = car_part(name, wheels[name], local, [side, 0, 0], 0.05)

hubs = []
for name, x in (("HubFL", -0.095), ("HubFR", 0.095)):
    hubs.append(s.obj(name, position=[x, R, 0.1], behaviours=[
        s.b("LinkedMovement", linkedRotationDirection=[0, 0.25, 0])],
        children=[wheel_objects["WheelF" + name[-1]]]))

car_wheels = [
    {"wheel": "/ToyCar/HubFL/WheelFL", "wheelHub": "/ToyCar/HubFL", "rotateDirection": [1, 0, 0],
     "radius": R, "isDriveWheel": False},
    {"wheel": "/ToyCar/HubFR/WheelFR", "wheelHub": "/ToyCar/HubFR", "rotateDirection": [1, 0, 0],
     "radius": R, "isDriveWheel": False},
    {"wheel": "/ToyCar/WheelRL", "rotateDirection": [1, 0, 0], "radius": R, "isDriveWheel": True},
    {"wheel": "/ToyCar/WheelRR", "rotateDirection": [1, 0, 0], "radius": R, "isDriveWheel": True},
]

car = s.obj("ToyCar", position=[-0.6, TOP, 0], rotation=[0, 90, 0], behaviours=[
    s.b("Rigidbody", isKinematic=True, mass=0.5),
    s.b("Car", wheels=car_wheels, topSpeed=0.5, forwardDirection=[0, 0, 1], steerMultiplier=0.25,
        accelerationMultiplier=0.15, turnRadiusMultiplier=0.05, turnSpeedMultiplier=10,
        dragMultiplier=0.02, prerequisites=["/ToyCar/Battery"], carUpAxis=[0, 1, 0],
        steering="/ToyCar/SteeringWheel"),
    s.b("AudioSource", clip="hum.wav", loop=True, playOnAwake=False, volume=0.25, pitch=1.8,
        spatialBlend=1, rolloffMode="Linear", minDistance=0.5, maxDistance=6),
], children=[
    s.visual(GLB, "Body", body),
    car_part("Cabin", cabin, [0, 0, 0], [0, 1, 0], 0.08,
             prerequisites=["/ToyCar/BumperFront", "/ToyCar/BumperBack"]),
    s.visual(GLB, "SteeringWheel", steering, collider=False, position=[0, 0.125, 0.025],
             rotation=[-25, 0, 0],
             behaviours=[s.b("LinkedMovement", linkedRotationDirection=[0, 0, -1])]),
    car_part("Battery", batt, [0, 0.085, -0.02], [0, 1, 0], 0.08, prerequisites=["/ToyCar/Cabin"]),
    car_part("BumperFront", bumpers["BumperFront"], [0, 0.04, 0.158], [0, 0, 1], 0.05),
    car_part("BumperBack", bumpers["BumperBack"], [0, 0.04, -0.158], [0, 0, -1], 0.05),
    wheel_objects["WheelRL"], wheel_objects["WheelRR"],
] + hubs)

objects = [
    s.camera([-0.25, TOP + 0.7, -1.2], [32, 0, 0], drop=0.7),
    *s.lights(),
    s.hud(19, "Toy car", movie_recorder=False),
    s.obj("Floor", mesh="plane", scale=[4, 1, 4], behaviours=[
        s.b("BoxCollider", center=[0, -0.25, 0], size=[10, 0.5, 10]),
        s.b("MeshRenderer", modelMaterials=False, color=[0.5, 0.52, 0.55], smoothness=0.1)]),
    s.visual(GLB, "Table", table, position=[0, TOP, 0]),
    s.visual(GLB, "Finish", flag, collider=False, position=[0.7, TOP, 0.2]),
    s.obj("Display gravity", behaviours=[s.b("Gravity", gravity=[0, -7.5, 0])]),
    car,
    s.visual(GLB, "Track", track, collider=False, position=[0, TOP, 0.45], rotation=[0, 90, 0]),
    s.obj("Train", position=[-0.75, TOP, 0.45], rotation=[0, 90, 0], behaviours=[
        s.b("Rigidbody", isKinematic=True, mass=0.5),
        s.b("Train", wheels=[{"wheel": "/Train/" + n, "rotateDirection": [1, 0, 0], "radius": TR,
                              "isDriveWheel": True} for n in sorted(train_wheels)],
            topSpeed=0.15, forwardDirection=[0, 0, 1], accelerationMultiplier=0.001,
            dragMultiplier=0.01, carUpAxis=[0, 1, 0], frontThrottleObj="/Train/Lever"),
    ], children=[
        s.visual(GLB, "Loco", loco),
        car_part("Chimney", chimney, [0, 0.11, 0.09], [0, 1, 0], 0.06),
        car_part("CabRoof", cab_roof, [0, 0.141, -0.09], [0, 1, 0], 0.06,
                 prerequisites=["/Train/Chimney"]),
        s.visual(GLB, "Lever", lever, position=[0.055, 0.07, -0.09], layer="ConcaveRehit",
                 behaviours=[
                     s.b("TouchAnim"),
                     s.b("Disassemble", canDisassemble=False, isScoring=False, isOptional=True,
                         rotationDirection=[1, 0, 0], rotationAngle=60, rotationMinAngle=-60,
                         disassembleOnExceedConstraint=False, listeners=["/Train wiring"]),
                 ]),
    ] + [car_part(n, train_wheels[n], [(0.056 if n.endswith("R") else -0.056), TR,
                                       (0.08 if "F" in n[10:] else -0.08)],
                  [1 if n.endswith("R") else -1, 0, 0], 0.04)
         for n in sorted(train_wheels)]),
    # The lever's angle is the train's throttle, taken when it is let go.
    s.obj("Train wiring", behaviours=[
        s.b("MessageFilter", allowMessages=["OnLinkedRotation", "OnDragStop"],
            translateMessages=["OnFrontThrottleRotation", "OnThrottleDragStop"],
            listeners=["/Train"])]),
    s.visual(GLB, "Remote", remote, position=[-0.35, TOP, -0.45], rotation=[0, -15, 0], children=[
        s.visual(GLB, "Knob", knob, position=[-0.02, 0.04, -0.01], layer="ConcaveRehit",
                 behaviours=[
                     s.b("TouchAnim"),
                     s.b("Disassemble", canDisassemble=False, isScoring=False, isOptional=True,
                         rotationDirection=[0, 1, 0], rotationAngle=90, rotationMinAngle=-90,
                         disassembleOnExceedConstraint=False, listeners=["/Remote wiring"]),
                 ]),
    ]),
    # The knob's turn is the steering wheel's angle; let go, the car takes the new steer.
    s.obj("Remote wiring", behaviours=[
        s.b("MessageFilter", allowMessages=["OnLinkedRotation", "OnDragStop"],
            translateMessages=["OnSteeringRotation", "OnSteeringDragStop"],
            listeners=["/ToyCar"])]),
    s.arrow_controls("/ToyCar"),
]
s.write_scene(LEVEL, objects)
print("wrote", LEVEL)
