#!/usr/bin/env python3
# 30 s of deterministic programme-like CD audio (44.1 kHz stereo, 16-bit little-endian): two drifting
# tones, a beat and noise per channel, so that both sides of a benchmark encode music, not silence.
# usage: programme_audio.py OUT.raw
import array, math, random, sys

rate, seconds = 44100, 30
rnd = random.Random(1)
out = array.array('h')
for i in range(rate * seconds):
    t = i / rate
    env = 0.6 + 0.4 * math.sin(2 * math.pi * 0.5 * t)
    beat = math.exp(-8 * (t % 0.5))
    l = env * (0.35 * math.sin(2 * math.pi * (220 + 30 * math.sin(t)) * t) + 0.15 * math.sin(2 * math.pi * 1760 * t))
    r = env * (0.35 * math.sin(2 * math.pi * (330 + 20 * math.cos(t)) * t) + 0.10 * math.sin(2 * math.pi * 2640 * t))
    n = 0.05 * (rnd.random() - 0.5)
    out.append(int(32767 * max(-1, min(1, l + 0.3 * beat * n * 8 + n))))
    out.append(int(32767 * max(-1, min(1, r + 0.3 * beat * n * 8 - n))))
open(sys.argv[1], 'wb').write(out.tobytes())
