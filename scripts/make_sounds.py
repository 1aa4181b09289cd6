#!/usr/bin/env python3
# Synthesises the demo levels' sounds: a short click and a one-second motor hum loop.
import math, os, random, struct, wave

SOUNDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels", "sounds")

def write(path, rate, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, round(s * 32767)))) for s in samples))

# Click: a 2 ms noise transient over two decaying partials, 40 ms in all.
rate = 44100
rng = random.Random(7)
click = []
for i in range(int(0.040 * rate)):
    t = i / rate
    body = math.exp(-t / 0.006) * (0.55 * math.sin(2 * math.pi * 2000 * t) + 0.25 * math.sin(2 * math.pi * 3100 * t))
    snap = (rng.uniform(-1, 1) * 0.5 * (1 - t / 0.002)) if t < 0.002 else 0.0
    fade = min(1.0, (0.040 - t) / 0.005)  # no step at the end
    click.append((body + snap) * fade)
write(os.path.join(SOUNDS, "click.wav"), rate, click)

# Hum: 100 Hz with its harmonics and an 8 Hz wobble. Every frequency is a whole number of
# cycles per second, so one second loops without a seam.
rate = 22050
hum = []
for i in range(rate):
    t = i / rate
    tone = (0.50 * math.sin(2 * math.pi * 100 * t) + 0.25 * math.sin(2 * math.pi * 200 * t)
            + 0.15 * math.sin(2 * math.pi * 300 * t) + 0.08 * math.sin(2 * math.pi * 450 * t))
    wobble = 1 + 0.15 * math.sin(2 * math.pi * 8 * t)
    hum.append(0.4 * tone * wobble)
write(os.path.join(SOUNDS, "hum.wav"), rate, hum)
