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

# Menu music: a four-second loop of soft plucked arpeggios over a low drone. Every note
# fades in and out within its own half second, and the drone's frequencies are whole
# cycles per four seconds, so the loop has no seam.
def make_menu_music():
    rate = 22050
    notes = [220.0, 277.18, 329.63, 440.0, 392.0, 329.63, 293.66, 246.94]  # A C# E A G E D B
    length = 4 * rate
    step = length // len(notes)
    music = []
    for i in range(length):
        t = i / rate
        n = i // step
        nt = (i - n * step) / rate
        f = notes[n]
        pluck = math.exp(-nt / 0.18) * min(1.0, nt / 0.004) * (0.5 * math.sin(2 * math.pi * f * nt) + 0.2 * math.sin(2 * math.pi * 2 * f * nt))
        drone = 0.12 * math.sin(2 * math.pi * 110 * t) + 0.06 * math.sin(2 * math.pi * 165 * t)
        music.append(0.5 * (pluck + drone))
    write(os.path.join(SOUNDS, "menu_music.wav"), rate, music)

make_menu_music()

# Food mixer: a rising start whine (0.4 s), a falling stop (0.5 s) and a one-second loop of
# the bowl's rattle (ticks at whole-number rates over a low rumble, so it loops cleanly).
def make_mixer_sounds():
    rate = 22050
    def sweep(seconds, f0, f1):
        out, phase = [], 0.0
        n = int(seconds * rate)
        for i in range(n):
            t = i / n
            phase += 2 * math.pi * (f0 + (f1 - f0) * t) / rate
            env = min(1.0, i / (0.01 * rate)) * min(1.0, (n - i) / (0.03 * rate))
            out.append(0.35 * env * (math.sin(phase) + 0.3 * math.sin(2 * phase)))
        return out
    write(os.path.join(SOUNDS, "mixer_start.wav"), rate, sweep(0.4, 60, 180))
    write(os.path.join(SOUNDS, "mixer_stop.wav"), rate, sweep(0.5, 180, 40))
    rng = random.Random(11)
    rattle = []
    for i in range(rate):
        t = i / rate
        tick = math.exp(-((t * 12) % 1) / 0.05) * rng.uniform(-1, 1)
        rattle.append(0.25 * tick + 0.1 * math.sin(2 * math.pi * 90 * t))
    write(os.path.join(SOUNDS, "mixer_rattle.wav"), rate, rattle)

make_mixer_sounds()

# Impacts for the greenhouse: a glass crash (a noise burst under ringing shards), a dull
# wooden knock, a plank's crack and a cast-iron clang. Each decays to silence by its end.
def make_impact_sounds():
    rate = 22050
    rng = random.Random(18)

    def decay(length, tau, voice):
        out = []
        for i in range(int(length * rate)):
            t = i / rate
            fade = min(1.0, (length - t) / 0.01)
            out.append(voice(t) * math.exp(-t / tau) * fade)
        return out

    shards = [(rng.uniform(2500, 7000), rng.uniform(0.0, 0.35)) for _ in range(14)]

    def crash(t):
        noise = rng.uniform(-1, 1) * (0.6 if t < 0.03 else 0.25)
        ring = sum(0.07 * math.sin(2 * math.pi * f * (t - s)) * math.exp(-(t - s) / 0.08)
                   for f, s in shards if t >= s)
        return noise + ring
    write(os.path.join(SOUNDS, "glass_crash.wav"), rate, decay(0.6, 0.22, crash))

    def knock(t):
        return 0.7 * math.sin(2 * math.pi * 180 * t) + 0.3 * math.sin(2 * math.pi * 410 * t) \
            + (rng.uniform(-0.4, 0.4) if t < 0.004 else 0.0)
    write(os.path.join(SOUNDS, "wood_knock.wav"), rate, decay(0.15, 0.03, knock))

    def crack(t):
        snap = rng.uniform(-1, 1) * (0.8 if t < 0.02 else 0.3 * math.exp(-(t - 0.02) / 0.05))
        return snap + 0.3 * math.sin(2 * math.pi * 140 * t)
    write(os.path.join(SOUNDS, "wood_crack.wav"), rate, decay(0.35, 0.09, crack))

    def clang(t):
        return (0.45 * math.sin(2 * math.pi * 523 * t) + 0.3 * math.sin(2 * math.pi * 1307 * t)
                + 0.2 * math.sin(2 * math.pi * 2211 * t)
                + (rng.uniform(-0.5, 0.5) if t < 0.003 else 0.0))
    write(os.path.join(SOUNDS, "metal_clang.wav"), rate, decay(0.5, 0.16, clang))

make_impact_sounds()
