"""The electronics desk: a disc player with its buttons and display, a wall clock with a
bell on top, an opened hard disk, a desk telephone and a small safe with a keypad. Builds
levels/electronics_desk/electronics_desk.glb (one mesh per part, named as the part), the
level's sounds and its scene.json from one description.

    blender -b --factory-startup -P models/electronics_desk.py
"""

import json
import math
import os
import struct
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import appliance_shapes as s  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "levels",
                    "electronics_desk")
GLB = "electronics_desk.glb"
s.reset()
s.use_model(GLB)
obj, part, box_collider = s.obj, s.part, s.box_collider

BLACK = dict(color=[0.05, 0.05, 0.06], smoothness=0.5)
GREY = dict(color=[0.32, 0.33, 0.35], smoothness=0.4)
SILVER = dict(color=[0.75, 0.76, 0.78], metallic=1, smoothness=0.75)
CHROME = dict(color=[0.9, 0.9, 0.92], metallic=1, smoothness=0.95)
BRASS = dict(color=[0.8, 0.62, 0.25], metallic=1, smoothness=0.7)
WOOD = dict(color=[0.5, 0.33, 0.19], smoothness=0.45)
CREAM = dict(color=[0.93, 0.91, 0.85], smoothness=0.3)
SAFE_GREEN = dict(color=[0.2, 0.3, 0.25], metallic=0.6, smoothness=0.5)
KEY = dict(color=[0.85, 0.85, 0.82], smoothness=0.5)


def write_wav(name, seconds, tone):
    """A mono 16-bit sound; tone(t) gives the sample in [-1, 1]."""
    rate = 22050
    path = os.path.join(ROOT, name)
    os.makedirs(ROOT, exist_ok=True)
    frames = b"".join(struct.pack("<h", int(32000 * max(-1, min(1, tone(i / rate)))))
                      for i in range(int(seconds * rate)))
    with wave.open(path + ".tmp", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)
    os.replace(path + ".tmp", path)


def bell(freq, length):
    return lambda t: 0.5 * math.exp(-3 * t / length) * (
        math.sin(2 * math.pi * freq * t) + 0.4 * math.sin(2 * math.pi * freq * 2.76 * t))


write_wav("chime.wav", 1.6, lambda t: bell(660 if t < 0.4 else (523 if t < 0.8 else 587), 1.6)(t % 0.4))
write_wav("chime_hour.wav", 2.0, lambda t: bell([523, 659, 587, 392][min(3, int(t / 0.5))], 2.0)(t % 0.5))
write_wav("bong.wav", 1.2, bell(196, 1.2))
write_wav("beep.wav", 0.12, lambda t: 0.3 * math.sin(2 * math.pi * 1200 * t))
write_wav("tray.wav", 0.5, lambda t: 0.15 * math.sin(2 * math.pi * 90 * t) * (1 - t / 0.5))

# ---- meshes (each around its part's pivot) -------------------------------------------------

# The disc player: its front at -z, the tray coming out towards the viewer.
s.join("PlayerBody",
       s.box((0.36, 0.008, 0.26), (0, 0.004, 0), bevel=0.002),
       s.cut(s.box((0.36, 0.056, 0.012), (0, 0.032, -0.124), bevel=0.003),
             s.box((0.17, 0.016, 0.04), (-0.06, 0.032, -0.124), bevel=0)),
       s.box((0.36, 0.056, 0.006), (0, 0.032, 0.127), bevel=0),
       s.box((0.07, 0.03, 0.09), (0.12, 0.023, 0.06), bevel=0.002))
s.join("PlayerCover",
       s.box((0.364, 0.003, 0.262), (0, 0, 0), bevel=0.001),
       s.box((0.003, 0.056, 0.262), (-0.181, -0.028, 0), bevel=0),
       s.box((0.003, 0.056, 0.262), (0.181, -0.028, 0), bevel=0))
s.join("PlayerDoor", s.box((0.166, 0.014, 0.003), (0, -0.007, 0), bevel=0.001))
tray = s.cut(s.box((0.16, 0.008, 0.2), (0, 0, 0), bevel=0.002),
             s.cylinder(0.062, 0.01, (0, 0.006, 0.0), bevel=0))
s.join("PlayerTray", tray, s.box((0.164, 0.014, 0.004), (0, 0.002, -0.1), bevel=0.001))
disc = s.cut(s.cylinder(0.06, 0.0015, (0, 0, 0), vertices=64, bevel=0),
             s.cylinder(0.0075, 0.004, (0, 0, 0), vertices=24, bevel=0))
s.join("Disc", disc)
s.join("PlayerSpindle", s.cylinder(0.012, 0.012, (0, 0, 0), bevel=0.001),
       s.cylinder(0.006, 0.006, (0, 0.009, 0), bevel=0))
s.join("PlayerHead", s.box((0.03, 0.008, 0.025), (0, 0, 0), bevel=0.002),
       s.cylinder(0.004, 0.003, (0, 0.005, 0), bevel=0))
s.join("PlayerButton", s.cylinder(0.006, 0.006, (0, 0, 0), axis="z", bevel=0.001))
s.join("PowerButton", s.box((0.016, 0.01, 0.006), (0, 0, 0), bevel=0.002))
s.join("PlayerWindow", s.box((0.07, 0.02, 0.001), (0, 0, 0), bevel=0))

# The wall clock: facing -z, its hands pointing up (+y) from their pivot.
rim = s.cut(s.cylinder(0.17, 0.045, (0, 0, -0.0225), axis="z", vertices=64, bevel=0.004),
            s.cylinder(0.15, 0.05, (0, 0, -0.03), axis="z", vertices=64, bevel=0))
marks = [s.box((0.01 if h % 3 else 0.014, 0.026 if h % 3 else 0.034, 0.003),
               (0.128 * math.sin(h * math.pi / 6), 0.128 * math.cos(h * math.pi / 6), -0.012),
               bevel=0) for h in range(12)]
face = s.cylinder(0.15, 0.004, (0, 0, -0.01), axis="z", vertices=64, bevel=0)
s.join("ClockCase", rim, face, *marks)
s.join("ClockGlass", s.cylinder(0.152, 0.003, (0, 0, 0), axis="z", vertices=64, bevel=0))
s.join("HourHand", s.box((0.012, 0.085, 0.002), (0, 0.03, 0), bevel=0),
       s.cylinder(0.012, 0.003, (0, 0, 0), axis="z", bevel=0))
s.join("MinuteHand", s.box((0.008, 0.125, 0.002), (0, 0.05, 0), bevel=0),
       s.cylinder(0.009, 0.003, (0, 0, 0), axis="z", bevel=0))
s.join("SecondHand", s.box((0.003, 0.14, 0.0015), (0, 0.05, 0), bevel=0),
       s.cylinder(0.005, 0.003, (0, 0, 0), axis="z", bevel=0))
s.join("ClockBell", s.lathe([(0.0, 0.0), (0.04, 0.0), (0.036, 0.012), (0.026, 0.03),
                             (0.02, 0.045), (0.0, 0.05)]),
       s.cylinder(0.004, 0.03, (0, -0.015, 0), bevel=0))

# The hard disk, lying open: the platter, the head arm on its pivot and the parking ramp.
base = s.cut(s.box((0.13, 0.022, 0.19), (0, 0.011, 0), bevel=0.003),
             s.box((0.12, 0.02, 0.18), (0, 0.018, 0.0), bevel=0))
s.join("DiskBase", base, s.box((0.03, 0.006, 0.04), (0.035, 0.011, -0.06), bevel=0.002),
       s.cylinder(0.016, 0.006, (-0.02, 0.011, 0.03), bevel=0.001))
s.join("Platter", s.cut(s.cylinder(0.062, 0.002, (0, 0, 0), vertices=64, bevel=0),
                        s.cylinder(0.012, 0.004, (0, 0, 0), vertices=24, bevel=0)),
       s.cylinder(0.013, 0.004, (0, 0.001, 0), vertices=24, bevel=0.001))
s.join("HeadArm", s.cylinder(0.008, 0.008, (0, 0, 0), bevel=0.001),
       s.box((0.012, 0.003, 0.085), (0, 0.002, 0.045), bevel=0.001),
       s.box((0.004, 0.002, 0.008), (0, 0.0, 0.09), bevel=0),
       s.box((0.018, 0.004, 0.02), (0, 0.002, -0.014), bevel=0.001))
s.join("ParkRamp", s.box((0.012, 0.008, 0.022), (0, 0, 0), bevel=0.001))

# The desk telephone: a sloped body, a handset in its cradle, a keypad and a small screen.
s.join("PhoneBody", s.box((0.2, 0.04, 0.22), (0, 0.02, 0), bevel=0.012),
       s.box((0.2, 0.025, 0.08), (0, 0.05, 0.07), bevel=0.01),
       s.box((0.12, 0.045, 0.012), (0.04, 0.075, 0.095), bevel=0.004))
s.join("Handset", s.box((0.05, 0.03, 0.2), (0, 0, 0), bevel=0.014),
       s.box((0.056, 0.03, 0.05), (0, -0.005, 0.075), bevel=0.014),
       s.box((0.056, 0.03, 0.05), (0, -0.005, -0.075), bevel=0.014))
s.join("PhoneKey", s.box((0.022, 0.008, 0.022), (0, 0, 0), bevel=0.003))
s.join("PhoneScreen", s.box((0.1, 0.03, 0.001), (0, 0, 0), bevel=0))

# The small safe: a thick box with a door, its handle and a keypad on the door.
safe = s.cut(s.box((0.22, 0.22, 0.22), (0, 0.11, 0), bevel=0.008),
             s.box((0.18, 0.18, 0.2), (0, 0.11, -0.02), bevel=0))
s.join("SafeBody", safe)
s.join("SafeDoor", s.box((0.19, 0.19, 0.022), (0, 0, 0), bevel=0.004))
s.join("SafeHandle", s.cylinder(0.02, 0.012, (0, 0, 0), axis="z", bevel=0.002),
       s.box((0.008, 0.05, 0.01), (0, 0, -0.01), bevel=0.002))
s.join("SafeKey", s.box((0.016, 0.016, 0.006), (0, 0, 0), bevel=0.002))

# The desk and the wall.
s.join("Desk", s.box((1.5, 0.04, 0.75), (0, -0.02, 0), bevel=0.006),
       *[s.box((0.05, 0.71, 0.05), (x, -0.395, z), bevel=0.004)
         for x in (-0.7, 0.7) for z in (-0.32, 0.32)])
s.join("Wall", s.box((3.0, 2.6, 0.05), (0, 1.3, 0), bevel=0),
       s.box((3.0, 0.1, 0.02), (0, 0.05, -0.03), bevel=0.004))
s.export(ROOT, GLB)

# ---- the level -----------------------------------------------------------------------------

D = "/Desk"
P = D + "/Player"
DESK_Y = 0.75


def text(name, position, size, color, anchor="MiddleCenter", rotation=None):
    o = obj(name, position, behaviours=[
        {"type": "TextMesh", "text": "", "fontSize": 48, "characterSize": size / 4.8,
         "anchor": anchor, "alignment": "MiddleCenter", "color": color}])
    if rotation:
        o["rotation"] = rotation
    return o


def player_button(name, x, message):
    return obj(name, (x, 0.032, -0.133), "PlayerButton", GREY,
               [box_collider((0.014, 0.014, 0.008)), {"type": "TouchAnim"},
                {"type": "Disassemble", "canDisassemble": False, "isScoring": False,
                 "isOptional": True},
                {"type": "MessageFilter", "allowMessages": ["OnTouch"],
                 "translateMessages": [message], "listeners": [P]}])


player = obj("Player", (-0.4, 0, 0.02), behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 3},
    {"type": "AudioSource", "playOnAwake": False, "spatialBlend": 1, "rolloffMode": "Linear",
     "maxDistance": 6},
    {"type": "DVDPlayer", "dvdDisc": P + "/Tray/Disc", "dvdMotor": P + "/Spindle",
     "dvdTray": P + "/Tray", "dvdDoor": P + "/Door", "dvdHead": P + "/Head",
     "dvdDisplay": P + "/Display", "dvdOpenSound": "tray.wav", "dvdCloseSound": "tray.wav",
     "dvdPlaySound": "click.wav", "trayTravel": -0.12}], children=[
    obj("Body", (0, 0, 0), "PlayerBody", BLACK,
        [box_collider((0.36, 0.008, 0.26), (0, 0.004, 0)),
         box_collider((0.36, 0.056, 0.012), (0, 0.032, -0.124)),
         box_collider((0.36, 0.056, 0.006), (0, 0.032, 0.127))]),
    obj("Window", (0.07, 0.032, -0.1305), "PlayerWindow", dict(color=[0.02, 0.06, 0.05],
                                                              smoothness=0.9)),
    text("Display", (0.07, 0.032, -0.1315), 0.008, [0.3, 1.0, 0.75, 1]),
    obj("Cover", (0, 0.0615, 0), "PlayerCover", dict(color=[0.12, 0.12, 0.13], metallic=0.5,
                                                     smoothness=0.5),
        [box_collider((0.364, 0.004, 0.262)),
         box_collider((0.004, 0.056, 0.262), (-0.181, -0.028, 0)),
         box_collider((0.004, 0.056, 0.262), (0.181, -0.028, 0))] +
        part(0.4, constrainDirection=[0, 1, 0], constrainDistance=0.12, listeners=[P])),
    obj("Door", (-0.06, 0.04, -0.1295), "PlayerDoor", BLACK,
        [box_collider((0.166, 0.014, 0.004), (0, -0.007, 0))] +
        part(0.02, constrainDirection=[0, 0, 1], constrainDistance=0.06,
             prerequisites=[P + "/Cover"]) +
        [{"type": "LinkedMovementCurve", "linkedMovementMode": "Translation",
          "linkedRotationDirection": [-80, 0, 0]}]),
    obj("Tray", (-0.06, 0.03, -0.015), "PlayerTray", dict(color=[0.1, 0.1, 0.11], smoothness=0.4),
        [box_collider((0.16, 0.01, 0.2))] +
        part(0.15, constrainDirection=[0, 0, -1], constrainDistance=0.3,
             prerequisites=[P + "/Cover"]) +
        [{"type": "LinkedMovementCurve", "linkedMovementMode": "Translation",
          "linkedTranslationDirection": [0, 0, -0.12]}],
        [obj("Disc", (0, 0.0035, 0), "Disc",
             dict(color=[0.82, 0.84, 0.9], metallic=1, smoothness=0.95),
             [{"type": "Motor", "speed": 720, "ramping": 2, "damping": 0.5,
               "linkedRotationDirection": [0, 1, 0]}])]),
    obj("Spindle", (-0.06, 0.012, -0.015), "PlayerSpindle", SILVER,
        [box_collider((0.024, 0.014, 0.024))] +
        part(0.05, constrainDirection=[0, 1, 0], constrainDistance=0.1,
             prerequisites=[P + "/Cover", P + "/Tray"]) +
        [{"type": "Motor", "speed": 360, "ramping": 2, "damping": 0.5,
          "linkedRotationDirection": [0, 1, 0], "motorSoundClip": "hum.wav"}]),
    obj("Head", (-0.1, 0.012, 0.05), "PlayerHead", SILVER,
        [box_collider((0.03, 0.01, 0.025))] +
        part(0.03, constrainDirection=[0, 1, 0], constrainDistance=0.1,
             prerequisites=[P + "/Cover", P + "/Tray"]) +
        [{"type": "LinkedMovementCurve", "linkedMovementMode": "Translation",
          "linkedTranslationDirection": [0.05, 0, 0]}]),
    obj("Power", (-0.165, 0.032, -0.132), "PowerButton", GREY,
        [box_collider((0.018, 0.012, 0.008)), {"type": "TouchAnim"},
         {"type": "Disassemble", "canDisassemble": False, "isScoring": False,
          "isOptional": True},
         {"type": "ButtonSwitch", "isOn": True, "onSoundClip": "click.wav",
          "offSoundClip": "click.wav", "touchListeners": [P + "/Power"]},
         {"type": "MessageFilter", "allowMessages": ["OnLinkedTouch"],
          "translateMessages": ["OnPowerButton"], "listeners": [P]}]),
    player_button("Open", 0.118, "OnOpenButton"),
    player_button("Play", 0.136, "OnPlayButton"),
    player_button("Pause", 0.154, "OnPauseButton"),
    player_button("Stop", 0.172, "OnStopButton"),
])

C = "/Clock"
clock = obj("Clock", (-0.05, 1.25, 0.393), behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 2},
    {"type": "AudioSource", "playOnAwake": False, "spatialBlend": 1, "rolloffMode": "Linear",
     "maxDistance": 12},
    {"type": "Clock", "format": "HH:mm", "textMesh": C + "/Digits", "hourHand": C + "/HourHand",
     "minuteHand": C + "/MinuteHand", "secondHand": C + "/SecondHand", "clockAxis": [0, 0, -1],
     "chimes": ["chime.wav", "chime.wav", "chime.wav", "chime_hour.wav"],
     "chimeBells": [C + "/Bell"], "bong": "bong.wav", "bigBell": C + "/Bell"}], children=[
    obj("Case", (0, 0, 0), "ClockCase", dict(color=[0.95, 0.94, 0.9], smoothness=0.4),
        [box_collider((0.34, 0.34, 0.045), (0, 0, -0.0225))]),
    text("Digits", (0, -0.055, -0.014), 0.018, [0.15, 0.15, 0.16, 1]),
    obj("Glass", (0, 0, -0.047), "ClockGlass",
        dict(shader="LitTransparent", color=[0.85, 0.92, 0.96, 0.25], smoothness=0.97),
        [box_collider((0.3, 0.3, 0.004))] +
        part(0.2, constrainDirection=[0, 0, -1], constrainDistance=0.12)),
    obj("HourHand", (0, 0, -0.016), "HourHand", BLACK,
        [box_collider((0.014, 0.09, 0.004), (0, 0.03, 0))] +
        part(0.02, constrainDirection=[0, 0, -1], constrainDistance=0.08,
             prerequisites=[C + "/MinuteHand"], listeners=[C])),
    obj("MinuteHand", (0, 0, -0.02), "MinuteHand", BLACK,
        [box_collider((0.01, 0.13, 0.004), (0, 0.05, 0))] +
        part(0.02, constrainDirection=[0, 0, -1], constrainDistance=0.08,
             prerequisites=[C + "/SecondHand"])),
    obj("SecondHand", (0, 0, -0.024), "SecondHand", dict(color=[0.8, 0.1, 0.08], smoothness=0.5),
        [box_collider((0.006, 0.14, 0.004), (0, 0.05, 0))] +
        part(0.01, constrainDirection=[0, 0, -1], constrainDistance=0.08,
             prerequisites=[C + "/Glass"])),
    obj("Bell", (0, 0.175, -0.02), "ClockBell", BRASS,
        [box_collider((0.08, 0.05, 0.08), (0, 0.025, 0))] +
        part(0.2, constrainDirection=[0, 1, 0], constrainDistance=0.12)),
])

H = D + "/HardDisk"
disk = obj("HardDisk", (-0.02, 0, -0.17), rotation=[0, -20, 0], behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 0.6}], children=[
    obj("Base", (0, 0, 0), "DiskBase", SILVER,
        [box_collider((0.13, 0.008, 0.19), (0, 0.004, 0))]),
    obj("Platter", (-0.01, 0.016, 0.03), "Platter", CHROME,
        [box_collider((0.124, 0.004, 0.124))] +
        part(0.1, canDisassemble=False, constrainDirection=[0, 1, 0], constrainDistance=0.12,
             listeners=[H + "/Arm"]) + [{"type": "HardDiskPlatterHead"}]),
    obj("Arm", (0.045, 0.02, -0.06), "HeadArm", dict(color=[0.55, 0.56, 0.6], metallic=1,
                                                      smoothness=0.6),
        [box_collider((0.02, 0.008, 0.1), (0, 0.002, 0.04))] +
        part(0.03, rotationDirection=[0, 1, 0], rotationAngle=32, rotationMandatory=True,
             disassembleOnExceedConstraint=False, listeners=[H + "/Platter", H + "/Ramp"]) +
        [{"type": "Reconstrain", "constraints": [
            {"constrainCondition": "LinkedDisassemble", "constrainDirection": [0, 1, 0],
             "constrainDistance": 0.08, "disassembleOnExceedConstraint": True}]}],
        rotation=[0, -30, 0]),
    obj("Ramp", (0.055, 0.02, 0.035), "ParkRamp", BLACK,
        [box_collider((0.014, 0.01, 0.024))] +
        part(0.01, constrainDirection=[0, 1, 0], constrainDistance=0.06,
             prerequisites=[H + "/Arm"]) +
        [{"type": "HardDiskPark", "linkedRotationDirection": [0, 0, 1]}]),
])

F = D + "/Phone"
keys = []
for i, digit in enumerate("1234567890"):
    row, col = (i // 3, i % 3) if i < 9 else (3, 1)
    path = F + "/Key" + digit
    keys.append(obj("Key" + digit, (0.005 + 0.03 * col, 0.044, 0.02 - 0.03 * row), "PhoneKey", KEY,
                    [box_collider((0.024, 0.01, 0.024))] +
                    part(0.005, constrainDirection=[0, 1, 0], constrainDistance=0.05,
                         prerequisites=[F + "/Handset"], listeners=[path]) +
                    [{"type": "PhoneKeypad", "myNumber": digit, "screenText": F + "/Screen",
                      "beepSoundClip": "beep.wav", "digitLimit": 8}]))
phone = obj("Phone", (0.42, 0, -0.07), rotation=[0, 12, 0], behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 1}], children=[
    obj("Body", (0, 0, 0), "PhoneBody", dict(color=[0.55, 0.1, 0.08], smoothness=0.6),
        [box_collider((0.2, 0.04, 0.22), (0, 0.02, 0)),
         box_collider((0.2, 0.025, 0.08), (0, 0.05, 0.07)),
         box_collider((0.12, 0.045, 0.012), (0.04, 0.075, 0.095))]),
    obj("ScreenGlass", (0.04, 0.078, 0.0885), "PhoneScreen", dict(color=[0.55, 0.65, 0.5],
                                                                 smoothness=0.8)),
    text("Screen", (0.04, 0.078, 0.0875), 0.014, [0.05, 0.08, 0.05, 1]),
    obj("Handset", (-0.06, 0.078, -0.01), "Handset", dict(color=[0.55, 0.1, 0.08], smoothness=0.6),
        [box_collider((0.056, 0.035, 0.21))] +
        part(0.3, constrainDirection=[0, 1, 0], constrainDistance=0.2)),
] + keys)

K = D + "/Safe"
CODE = 2468
safe_keys = []
for i, digit in enumerate("1234567890"):
    row, col = (i // 3, i % 3) if i < 9 else (3, 1)
    safe_keys.append(obj("Key" + digit, (0.025 + 0.022 * col, 0.05 - 0.022 * row, -0.014),
                         "SafeKey", KEY,
                         [box_collider((0.018, 0.018, 0.008))] +
                         part(0.005, canDisassemble=False, isOptional=True,
                              constrainDirection=[0, 0, -1], constrainDistance=0.04) +
                         [{"type": "SafeKeypad", "safeDoorHandle": K + "/Door/Handle",
                           "combination": CODE, "myNumber": int(digit),
                           "beepSoundClip": "beep.wav", "unlockSoundClip": "click.wav"}]))
safe = obj("Safe", (0.06, 0, 0.2), behaviours=[
    {"type": "Rigidbody", "isKinematic": True, "mass": 8}], children=[
    obj("Body", (0, 0, 0), "SafeBody", SAFE_GREEN,
        [box_collider((0.22, 0.02, 0.22), (0, 0.01, 0)),
         box_collider((0.22, 0.02, 0.22), (0, 0.21, 0)),
         box_collider((0.02, 0.22, 0.22), (-0.1, 0.11, 0)),
         box_collider((0.02, 0.22, 0.22), (0.1, 0.11, 0)),
         box_collider((0.22, 0.22, 0.02), (0, 0.11, 0.1))]),
    obj("Door", (0, 0.11, -0.112), "SafeDoor", SAFE_GREEN,
        [box_collider((0.19, 0.19, 0.022))] +
        part(1.0, canDisassemble=False, isOptional=True, constrainDirection=[0, 0, -1],
             constrainDistance=0.2,
             prerequisites=[K + "/Door/Handle"] + [K + "/Door/Key" + d for d in "1234567890"]),
        [obj("Handle", (-0.045, 0, -0.016), "SafeHandle", CHROME,
             [box_collider((0.04, 0.05, 0.012))] +
             part(0.05, canDisassemble=False, isOptional=True, rotationDirection=[0, 0, 1],
                  rotationAngle=90, rotationMandatory=True) +
             [{"type": "Reconstrain", "constraints": [
                 {"constrainCondition": "Disassembled", "constrainDirection": [0, 0, -1],
                  "constrainDistance": 0.06, "disassembleOnExceedConstraint": True}]}])] +
        safe_keys),
])

scene = {
    "layers": {"8": "ConcaveRehit"},
    "include": [{"file": "common/level_rig.json"}],
    "objects": [
        {"name": "Main Camera", "position": [0.0, 1.3, -1.2], "rotation": [16, 0, 0],
         "tag": "MainCamera", "behaviours": [
             {"type": "Camera", "fieldOfView": 50, "nearClipPlane": 0.05, "farClipPlane": 50},
             {"type": "AudioListener"},
             # Only for the weapons' size: table-top weapons, the camera flies freely.
             {"type": "CapsuleMover", "enabled": False, "height": 0.2, "radius": 0.1,
              "center": [0, -0.5, 0]},
             {"type": "MouseOrbit", "strafeSpeed": 0.15, "weaponRaycastDistance": 10,
              "listeners": ["/HUD", "/WeaponUI"]},
             {"type": "GlowController"}, {"type": "GlowComposite"}]},
        {"name": "Sun", "rotation": [45, -25, 0], "behaviours": [
            {"type": "Light", "lightType": "Directional", "color": [1, 0.96, 0.9],
             "intensity": 1.0, "shadows": "Soft"}]},
        {"name": "Desk Lamp", "position": [-0.3, 1.3, -0.5], "behaviours": [
            {"type": "Light", "lightType": "Point", "color": [1, 0.9, 0.75], "intensity": 0.6,
             "range": 3}]},
        {"name": "HUD", "behaviours": [
            {"type": "LevelUI", "level": 16, "levelName": "Electronics desk"}]},
        {"name": "Floor", "mesh": "plane", "behaviours": [
            box_collider((10, 0.01, 10)),
            {"type": "MeshRenderer", "modelMaterials": False, "color": [0.4, 0.37, 0.34],
             "smoothness": 0.15}]},
        obj("Wall", (0, 0, 0.42), "Wall", dict(color=[0.72, 0.76, 0.78], smoothness=0.1),
            [box_collider((3.0, 2.6, 0.05), (0, 1.3, 0))]),
        obj("DeskTop", (0, DESK_Y, 0), "Desk", WOOD, [box_collider((1.5, 0.04, 0.75), (0, -0.02, 0))]),
        obj("Desk", (0, DESK_Y, 0), children=[player, disk, phone, safe]),
        clock,
    ],
}

with open(os.path.join(ROOT, "scene.json"), "w") as f:
    json.dump(scene, f, indent=1)
    f.write("\n")
print("wrote", ROOT)
