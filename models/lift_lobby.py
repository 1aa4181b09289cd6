# The lobby level: a building entrance with sliding automatic glass doors and a push-button
# opener, an old-style lift whose doors are worked by a gear and two push rods behind its
# call buttons, a chest of drawers that click shut, and a safe whose door, turned wide
# open, unlocks the gold and the back panel inside.
#   blender -b --factory-startup -P models/lift_lobby.py
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devices_shapes as s  # noqa: E402

LEVEL = "lift_lobby"
GLB = "lift_lobby.glb"
WALL_Z = 1.0

s.reset()
stone = s.mat("stone", (0.78, 0.76, 0.72), 0.0, 0.55)
grout = s.mat("grout", (0.45, 0.44, 0.42), 0.0, 0.9)
plaster = s.mat("plaster", (0.86, 0.84, 0.78), 0.0, 0.8)
steel = s.mat("steel", (0.62, 0.64, 0.67), 1.0, 0.3)
brass = s.mat("brass", (0.85, 0.65, 0.25), 1.0, 0.3)
glass = s.mat("glass", (0.6, 0.78, 0.85), 0.1, 0.05)
wood = s.mat("wood", (0.5, 0.3, 0.15), 0.0, 0.5)
safe_paint = s.mat("safe", (0.18, 0.24, 0.2), 0.6, 0.35)
gold = s.mat("gold", (1.0, 0.78, 0.2), 1.0, 0.15)
green = s.mat("green", (0.15, 0.75, 0.3), 0.0, 0.3)
red = s.mat("red", (0.85, 0.15, 0.1), 0.0, 0.3)
dark = s.mat("dark", (0.1, 0.1, 0.12), 0.3, 0.5)

# ---- the room
floor = s.model("Floor", [
    (stone, [s.box((7, 0.02, 4), stone, at=(0, -0.01, 0))]),
    (grout, [s.array(s.box((0.01, 0.003, 4), grout, at=(-3.5, 0.0015, 0)), 15, (0.5, 0, 0)),
             s.array(s.box((7, 0.003, 0.01), grout, at=(0, 0.0015, -2)), 9, (0, 0, 0.5))]),
])
wall_box = s.box((7, 2.7, 0.12), plaster, at=(0, 1.35, WALL_Z + 0.06))
s.cut(wall_box, s.box((1.24, 2.14, 0.4), plaster, at=(-1.8, 1.07, WALL_Z)))  # the entrance
s.cut(wall_box, s.box((0.9, 2.06, 0.4), plaster, at=(0, 1.03, WALL_Z)))  # the lift
wall = s.model("Wall", [
    (plaster, [wall_box]),
    (steel, [s.box((1.34, 0.06, 0.05), steel, at=(-1.8, 2.17, WALL_Z - 0.02)),
             s.box((0.05, 2.14, 0.05), steel, at=(-2.445, 1.07, WALL_Z - 0.02)),
             s.box((0.05, 2.14, 0.05), steel, at=(-1.155, 1.07, WALL_Z - 0.02)),
             s.box((1.0, 0.05, 0.04), steel, at=(0, 2.085, WALL_Z - 0.02)),
             s.box((0.3, 0.4, 0.02), steel, at=(0.62, 1.1, WALL_Z - 0.01))]),
])
cab = s.model("LiftCab", [
    (wood, [s.box((1.0, 2.2, 0.04), wood, at=(0, 1.1, 0.75)),
            s.box((0.04, 2.2, 0.6), wood, at=(-0.5, 1.1, 0.45)),
            s.box((0.04, 2.2, 0.6), wood, at=(0.5, 1.1, 0.45))]),
    (brass, [s.cyl(0.015, 0.9, brass, at=(0, 0.95, 0.7), axis="x", verts=16)]),
])

# ---- the sliding entrance
leaves = {}
for name in ("DoorL", "DoorR"):
    leaves[name] = s.model(name, [
        (glass, [s.box((0.58, 2.04, 0.012), glass)]),
        (steel, [s.box((0.6, 0.05, 0.03), steel, at=(0, 1.02, 0)),
                 s.box((0.6, 0.05, 0.03), steel, at=(0, -1.02, 0)),
                 s.box((0.03, 2.1, 0.03), steel, at=(0.3 if name == "DoorL" else -0.3, 0, 0)),
                 s.box((0.02, 0.3, 0.04), steel, at=(0.22 if name == "DoorL" else -0.22, 0, -0.02))]),
    ])
opener = s.model("Opener", [
    (green, [s.cyl(0.04, 0.02, green, axis="z", verts=24)]),
])
opener_plate = s.model("OpenerPlate", [
    (steel, [s.box((0.12, 0.12, 0.01), steel, bevel=0.004)]),
])

# ---- the lift door mechanism: a gear, two nuts and their push rods
GEAR_Y = 2.3
gear_disc = s.cyl(0.09, 0.025, brass, axis="z", verts=40)
teeth = [s.box((0.02, 0.03, 0.025), brass, at=(0.1 * math.cos(a), 0.1 * math.sin(a), 0))
         for a in [i * math.pi / 10 for i in range(20)]]
gear = s.model("Gear", [
    (brass, [gear_disc] + teeth),
    (dark, [s.cyl(0.015, 0.04, dark, axis="z", verts=16)]),
])
nut = s.model("Nut", [(steel, [s.cyl(0.012, 0.04, steel, axis="z", verts=6)])])
nut2 = s.model("Nut2", [(steel, [s.cyl(0.012, 0.04, steel, axis="z", verts=6)])])


def rod_model(name, d, p):
    # Posed so that the angle the door gives it at rest lays it along its nut.
    ang = math.acos(max(-1, min(1, (d[0] * p[0] + d[1] * p[1]) /
                               (math.hypot(*d) * math.hypot(*p)))))
    mx = d[0] * math.cos(ang) - d[1] * math.sin(ang)
    my = d[0] * math.sin(ang) + d[1] * math.cos(ang)
    length = math.hypot(*d)
    bar = s.box((0.018, length, 0.012), steel, at=(0, length / 2, 0), bevel=0.004)
    bar.rotation_euler[1] = math.atan2(-mx, my)  # about Blender y, the game's -z
    s.apply_all(bar)
    return s.model(name, [(steel, [bar, s.cyl(0.016, 0.02, steel, axis="z", verts=16)])])


rod1 = rod_model("PushRod1", (-0.14, 0.35), (0.14, 0.35))
rod2 = rod_model("PushRod2", (0.14, -0.35), (-0.14, -0.35))
landing = {}
for name in ("OuterDoorL", "OuterDoorR"):
    landing[name] = s.model(name, [
        (steel, [s.box((0.45, 2.04, 0.02), steel, bevel=0.004)]),
        (dark, [s.box((0.01, 2.0, 0.022), dark, at=(0.22 if name == "OuterDoorL" else -0.22, 0, 0))]),
    ])
car_door = s.model("CarDoor", [
    (brass, [s.box((0.9, 2.04, 0.015), brass)]),
    (glass, [s.box((0.3, 0.9, 0.018), glass, at=(0, 0.3, 0))]),
])
buttons = {}
for name, m in (("OpenButton", green), ("CloseButton", red)):
    buttons[name] = s.model(name, [(m, [s.cyl(0.025, 0.02, m, axis="z", verts=24)])])

# ---- the chest of drawers
carcass = s.box((0.62, 0.9, 0.45), wood, at=(0, 0.45, 0), bevel=0.01)
for i in range(3):
    s.cut(carcass, s.box((0.56, 0.24, 0.44), wood, at=(0, 0.17 + i * 0.27, -0.05)))
chest = s.model("Chest", [(wood, [carcass])])
drawers = {}
for i in range(3):
    name = "Drawer%d" % (i + 1)
    drawers[name] = s.model(name, [
        (wood, [s.box((0.56, 0.25, 0.02), wood, bevel=0.006),
                s.box((0.52, 0.2, 0.38), wood, at=(0, -0.01, 0.2))]),
        (brass, [s.sphere(0.018, brass, at=(0, 0, -0.025))]),
    ])

# ---- the safe
shell = s.box((0.5, 0.5, 0.5), safe_paint, at=(0, 0.25, 0), bevel=0.015)
s.cut(shell, s.box((0.42, 0.42, 0.5), safe_paint, at=(0, 0.25, -0.05)))
safe = s.model("SafeBody", [(safe_paint, [shell])])
safe_door = s.model("SafeDoor", [
    (safe_paint, [s.box((0.44, 0.44, 0.04), safe_paint, at=(0.22, 0, 0), bevel=0.01)]),
    (steel, [s.lathe([(0.0, -0.045), (0.05, -0.04), (0.055, -0.03), (0.05, -0.02), (0.0, -0.02)],
                     steel, at=(0.22, 0.05, 0), axis="z"),
             s.box((0.12, 0.02, 0.02), steel, at=(0.3, -0.1, -0.04), bevel=0.006),
             s.cyl(0.012, 0.02, steel, at=(0.003, 0.15, 0), verts=12),
             s.cyl(0.012, 0.02, steel, at=(0.003, -0.15, 0), verts=12)]),
])
gold_bars = s.model("Gold", [(gold, [s.box((0.16, 0.05, 0.08), gold, at=(x, 0.025 + y, 0),
                                            bevel=0.006)
                                     for x, y in ((-0.09, 0), (0.09, 0), (0, 0.05))])])
back_panel = s.model("BackPanel", [(steel, [s.box((0.4, 0.4, 0.01), steel, bevel=0.003)]),
                                   (brass, [s.cyl(0.01, 0.01, brass, at=(x, y, -0.008), axis="z",
                                                  verts=10)
                                            for x in (-0.17, 0.17) for y in (-0.17, 0.17)])])
# ---- a model tower on the chest, with a little glass lift that rides up and down it
legs = []
for x in (-0.07, 0.07):
    for z in (-0.07, 0.07):
        leg = s.box((0.012, 0.72, 0.012), steel, at=(0, 0.36, 0))
        leg.rotation_euler = (z * 0.5, x * 0.5, 0)  # leaning in towards the top
        s.apply_all(leg)
        leg.location = s.B((x, 0, z))
        s.apply_all(leg)
        legs.append(leg)
rungs = [s.box((0.15 - 0.1 * h, 0.006, 0.006), steel, at=(0, h, z))
         for h in (0.15, 0.35, 0.55) for z in (-0.07 + h * 0.05, 0.07 - h * 0.05)]
tower = s.model("Tower", [
    (brass, legs + rungs + [s.cone(0.03, 0.0, 0.08, brass, at=(0, 0.76, 0))]),
    (dark, [s.box((0.24, 0.03, 0.24), dark, at=(0, 0.015, 0), bevel=0.005)]),
])
tower_cab = s.model("TowerCab", [
    (glass, [s.box((0.06, 0.07, 0.06), glass, at=(0, 0.035, 0))]),
    (brass, [s.box((0.066, 0.006, 0.066), brass, at=(0, 0.073, 0)),
             s.box((0.066, 0.006, 0.066), brass, at=(0, 0.0, 0))]),
])
cab_leaves = {n: s.model(n, [(brass, [s.box((0.03, 0.066, 0.004), brass)])])
              for n in ("TowerDoorL", "TowerDoorR")}
call_button = s.model("CallButton", [(red, [s.cyl(0.012, 0.01, red, axis="z", verts=16)])])

s.export(LEVEL, GLB)

# ---- the scene


def touch_part(name, built, position, **settings):
    return s.touch_part(GLB, name, built, position, mass=0.5, **settings)


def switch(name, built, position, listener, off_timer, **kw):
    return s.visual(GLB, name, built, position=position, layer="ConcaveRehit", behaviours=[
        s.b("TouchAnim"),
        s.b("Disassemble", canDisassemble=False, isScoring=False, isOptional=True),
        s.b("ButtonSwitch", onSoundClip="click.wav", offSoundClip="click.wav",
            onTranslate=[0, 0, 0.006], offTranslate=[0, 0, -0.006], offTimer=off_timer,
            touchListeners=[listener]),
    ], **kw)


def filter_to(name, message, target):
    return s.obj(name, behaviours=[s.b("MessageFilter", allowMessages=["OnLinkedTouch"],
                                       translateMessages=[message], listeners=[target])])


entrance = s.obj("Entrance", position=[-1.8, 0, WALL_Z], behaviours=[
    s.b("BoxCollider", center=[0, 1, -0.7], size=[1.4, 2, 1.2], isTrigger=True),
    s.b("AutomaticDoor", doorAnimationX=[[0, 0], [1.2, 0.56]], openSound="click.wav",
        closeSound="click.wav", doorL="/Entrance/DoorL", doorR="/Entrance/DoorR",
        doorCloseTimeout=4),
], children=[
    s.visual(GLB, "DoorL", leaves["DoorL"], position=[-0.3, 1.05, -0.03]),
    s.visual(GLB, "DoorR", leaves["DoorR"], position=[0.3, 1.05, -0.03]),
])

lift = s.obj("Lift", position=[0, 0, WALL_Z], behaviours=[
    s.b("ElevatorDoor", mainGear="/Lift/Gear", gearRotationAxis=[0, 0, 1],
        pushRod1="/Lift/PushRod1", pushRod2="/Lift/PushRod2", pushRod1Nut="/Lift/Gear/Nut1",
        pushRod2Nut="/Lift/Gear/Nut2", doorOpenButton="/Lift/OpenButton",
        doorCloseButton="/Lift/CloseButton", doorTimeout=4, doorOpeningDuration=2,
        openAngle=125, elevatorDoorListeners=["/Lift/CarDoor"],
        elevatorOuterDoors=["/Lift/OuterDoorL", "/Lift/OuterDoorR"], doorSound="hum.wav"),
], children=[
    s.visual(GLB, "Gear", gear, collider=False, position=[0, GEAR_Y, -0.06], children=[
        s.visual(GLB, "Nut1", nut, collider=False, position=[0.07, 0, -0.025]),
        s.visual(GLB, "Nut2", nut2, collider=False, position=[-0.07, 0, -0.025]),
    ]),
    s.visual(GLB, "PushRod1", rod1, collider=False, position=[0.21, GEAR_Y - 0.35, -0.09]),
    s.visual(GLB, "PushRod2", rod2, collider=False, position=[-0.21, GEAR_Y + 0.35, -0.09]),
    s.visual(GLB, "OuterDoorL", landing["OuterDoorL"], position=[-0.225, 1.03, -0.03],
             behaviours=[s.b("LinkedMovement", linkedMovementMode="Translation",
                             linkedTranslationDirection=[-3.5, 0, 0])]),
    s.visual(GLB, "OuterDoorR", landing["OuterDoorR"], position=[0.225, 1.03, -0.03],
             behaviours=[s.b("LinkedMovement", linkedMovementMode="Translation",
                             linkedTranslationDirection=[3.5, 0, 0])]),
    s.visual(GLB, "CarDoor", car_door, position=[0, 1.03, 0.14],
             behaviours=[s.b("LinkedMovement", linkedMovementMode="Translation",
                             linkedTranslationDirection=[-6.5, 0, 0])]),
    switch("OpenButton", buttons["OpenButton"], [0.62, 1.17, -0.02], "/Lift wiring", 1),
    switch("CloseButton", buttons["CloseButton"], [0.62, 1.03, -0.02], "/Lift wiring", 1),
    s.visual(GLB, "LiftCab", cab),
])

chest_parts = [touch_part(name, drawers[name], [0, 0.17 + i * 0.27, -0.235],
                          constrainDirection=[0, 0, -1], constrainDistance=0.36,
                          listeners=["/Chest/" + name],
                          behaviours=[s.b("Drawer", closeSoundClip="click.wav")])
               for i, name in enumerate(sorted(drawers))]
ride = {"name": "ride", "length": 8, "wrapMode": "Loop",
        "curves": [{"path": "Cab", "property": "position.y",
                    "curve": [[0, 0.03], [3, 0.6], [4, 0.6], [7, 0.03], [8, 0.03]]}],
        "events": [{"time": 3.5, "message": "OnStop"}, {"time": 7.5, "message": "OnStop"}]}
tower_lift = s.obj("TowerLift", position=[0, 0.9, 0.05], behaviours=[
    s.b("AnimationPlayer", enabled=False, clips=[ride]),
    s.b("EiffelTowerLift", liftDoorController="/Chest/TowerLift/Cab"),
], children=[
    s.visual(GLB, "Tower", tower, collider=False),
    s.visual(GLB, "Cab", tower_cab, collider=False, position=[0, 0.03, -0.075], behaviours=[
        s.b("AutomaticDoor", doorAnimationX=[[0, 0], [0.6, 0.028]],
            doorL="/Chest/TowerLift/Cab/TowerDoorL", doorR="/Chest/TowerLift/Cab/TowerDoorR",
            doorCloseTimeout=1000)], children=[
        s.visual(GLB, "TowerDoorL", cab_leaves["TowerDoorL"], collider=False,
                 position=[-0.015, 0.035, -0.033]),
        s.visual(GLB, "TowerDoorR", cab_leaves["TowerDoorR"], collider=False,
                 position=[0.015, 0.035, -0.033])]),
    switch("CallButton", call_button, [0.08, 0.045, -0.122], "/Tower wiring", 0.3),
])
chest_obj = s.visual(GLB, "Chest", chest, position=[1.55, 0, WALL_Z - 0.28],
                     children=chest_parts + [tower_lift])

safe_obj = s.obj("Safe", position=[2.5, 0, WALL_Z - 0.3], children=[
    s.visual(GLB, "SafeBody", safe, collider=False, behaviours=[
        s.b("BoxCollider", center=[-0.23, 0.25, 0], size=[0.04, 0.5, 0.5]),
        s.b("BoxCollider", center=[0.23, 0.25, 0], size=[0.04, 0.5, 0.5]),
        s.b("BoxCollider", center=[0, 0.02, 0], size=[0.5, 0.04, 0.5]),
        s.b("BoxCollider", center=[0, 0.48, 0], size=[0.5, 0.04, 0.5]),
        s.b("BoxCollider", center=[0, 0.25, 0.23], size=[0.5, 0.5, 0.04])]),
    touch_part("SafeDoor", safe_door, [-0.22, 0.25, -0.27], rotationDirection=[0, 1, 0],
               rotationAngle=110, rotationMandatory=True, listeners=["/Safe/SafeDoor"],
               behaviours=[
                   s.b("SafeDoor", doorOpenSound="click.wav", door="/Safe/Gold",
                       backPanel="/Safe/BackPanel"),
                   s.b("SafeDoorClose", doorCloseSound="click.wav", openThreshold=2)]),
    touch_part("Gold", gold_bars, [0, 0.04, -0.05], canDisassemble=False,
               constrainDirection=[0, 0, -1], constrainDistance=0.3),
    touch_part("BackPanel", back_panel, [0, 0.25, 0.2], canDisassemble=False,
               prerequisites=["/Safe/Gold"], constrainDirection=[0, 0, -1],
               constrainDistance=0.35),
])

objects = [
    s.camera([0.3, 1.45, -3.7], [5, 0, 0], strafe=0.3, drop=1.45),
    *s.lights(),
    s.obj("Lobby light", position=[0.5, 2.4, -0.5], behaviours=[
        s.b("Light", lightType="Point", color=[1, 0.92, 0.8], intensity=0.8, range=6)]),
    s.hud(27, "Lift lobby"),
    s.visual(GLB, "Floor", floor),
    s.visual(GLB, "Wall", wall, collider=False, behaviours=[
        s.b("BoxCollider", center=[-3.0, 1.35, WALL_Z + 0.06], size=[1.0, 2.7, 0.12]),
        s.b("BoxCollider", center=[-0.8, 1.35, WALL_Z + 0.06], size=[0.76, 2.7, 0.12]),
        s.b("BoxCollider", center=[2.0, 1.35, WALL_Z + 0.06], size=[3.1, 2.7, 0.12]),
        s.b("BoxCollider", center=[-0.9, 2.4, WALL_Z + 0.06], size=[2.1, 0.6, 0.12])]),
    entrance,
    switch("Opener", opener, [-2.75, 1.05, WALL_Z - 0.02], "/Opener wiring", 0.5, children=[
        s.visual(GLB, "Plate", opener_plate, collider=False, position=[0, 0, 0.01])]),
    filter_to("Opener wiring", "OnOpen", "/Entrance"),
    lift,
    filter_to("Lift wiring", "ProcessDoorButtons", "/Lift"),
    filter_to("Tower wiring", "OnLiftEnter", "/Chest/TowerLift"),
    chest_obj,
    safe_obj,
]
s.write_scene(LEVEL, objects)
print("wrote", LEVEL)
