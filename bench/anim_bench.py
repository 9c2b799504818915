#!/usr/bin/python3
"""Sizes and times of `pngtool anim` against apngasm on the same frames.

Four frame sets, drawn here the same on every run (Pillow, fixed seeds):

- sprites: 12 frames of 64x64 RGBA, a walking figure drawn four times as large and
  scaled down (soft edges, a translucent shadow) on clear ground;
- motion: 10 frames of 160x120 RGB, a ball and a turning block over a fixed textured
  landscape;
- ui: 16 frames of 240x72 RGBA, a panel with rounded corners, a filling progress
  bar, a spinner and a blinking cursor;
- palette-art: 8 frames of 96x96 palette pixel art of 16 colours, water and a torch
  cycling through their colours.

Each set is made by `pngtool anim` (by default and with --small) and by apngasm 2.91
(Debian's, its defaults: 7zip deflate, 15 iterations), each RUNS times, the median
wall time kept. Our files must play as the input frames in Pillow; apngasm's are
composed by `pngtool split` and must show the inputs (apngasm clears the colour of
clear pixels, so only what shows is compared), and the table says when Pillow plays
them otherwise (apngasm blends colour-keyed frames over, which Pillow does not follow).
The targets: the default within 1.15x of apngasm's bytes, --small no larger; each is
marked ok or MISS.

Usage: anim_bench.py --pngtool PATH --work DIR [--out JSON] [--runs N]
       anim_bench.py --report JSON
"""
import argparse
import json
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

DEFAULT_LIMIT = 1.15
SMALL_LIMIT = 1.0


def supersampled(size, factor, draw):
    """An RGBA image drawn by draw(ImageDraw, scale) at factor times size, scaled down."""
    from PIL import Image, ImageDraw
    big = Image.new("RGBA", (size[0] * factor, size[1] * factor), (0, 0, 0, 0))
    draw(ImageDraw.Draw(big), factor)
    return big.resize(size, Image.LANCZOS)


def sprites(folder):
    """A figure walking on the spot: legs and arms swing, the body bobs."""
    names = []
    for i in range(12):
        phase = 2 * math.pi * i / 12
        bob = 2 * abs(math.sin(phase))

        def draw(d, s, phase=phase, bob=bob):
            def box(x0, y0, x1, y1):
                return [x0 * s, y0 * s, x1 * s, y1 * s]
            d.ellipse(box(16, 54, 48, 62), fill=(0, 0, 0, 90))  # shadow
            for side, shade in ((1, (40, 60, 140, 255)), (-1, (60, 90, 190, 255))):
                swing = 8 * math.sin(phase) * side
                d.line([(32 * s, (38 - bob) * s), ((32 + swing) * s, 56 * s)], fill=shade, width=5 * s)
            d.rounded_rectangle(box(22, 18 - bob, 42, 42 - bob), radius=6 * s, fill=(200, 60, 50, 255),
                                outline=(90, 20, 20, 255), width=s)
            for side in (1, -1):
                swing = 7 * math.sin(phase + math.pi) * side
                d.line([((32 + 9 * side) * s, (22 - bob) * s), ((32 + 9 * side + swing) * s, (38 - bob) * s)],
                       fill=(230, 180, 140, 255), width=3 * s)
            d.ellipse(box(24, 3 - bob, 40, 19 - bob), fill=(240, 200, 160, 255), outline=(120, 80, 50, 255),
                      width=s)
            d.rectangle(box(29, 9 - bob, 31, 11 - bob), fill=(20, 20, 20, 255))
            d.rectangle(box(34, 9 - bob, 36, 11 - bob), fill=(20, 20, 20, 255))

        names.append(save(supersampled((64, 64), 4, draw), folder, i))
    return names


def motion(folder):
    """A ball rolls and a block turns over a landscape that does not move."""
    from PIL import Image, ImageDraw
    rng = random.Random(33)
    ground = Image.new("RGB", (160, 120))
    pixels = ground.load()
    for y in range(120):
        for x in range(160):
            if y < 70:
                base = (90 + y, 140 + y // 2, 230)
            else:
                base = (60 + (x * 7 + y * 3) % 40, 120 + (x ^ y) % 30, 40)
            n = rng.randint(-6, 6)
            pixels[x, y] = tuple(max(0, min(255, c + n)) for c in base)
    d = ImageDraw.Draw(ground)
    d.polygon([(0, 70), (40, 35), (80, 70)], fill=(110, 110, 120))
    d.polygon([(60, 70), (110, 25), (160, 70)], fill=(95, 100, 115))
    names = []
    for i in range(10):
        frame = ground.copy()

        def draw(d, s, i=i):
            x = 10 + i * 13
            d.ellipse([x * s, (80 - 6 * abs(math.sin(i / 2))) * s, (x + 22) * s, (102 - 6 * abs(math.sin(i / 2))) * s],
                      fill=(230, 60, 40, 255), outline=(120, 20, 10, 255), width=2 * s)
            a = i * math.pi / 10
            cx, cy, r = 125, 40, 14
            d.polygon([((cx + r * math.cos(a + k * math.pi / 2)) * s, (cy + r * math.sin(a + k * math.pi / 2)) * s)
                       for k in range(4)], fill=(250, 220, 60, 255))

        over = supersampled((160, 120), 2, draw)
        frame.paste(over, (0, 0), over)
        names.append(save(frame, folder, i))
    return names


def ui(folder):
    """A download panel: the bar fills, a spinner turns, the cursor blinks."""
    names = []
    for i in range(16):
        def draw(d, s, i=i):
            d.rounded_rectangle([0, 0, 240 * s - 1, 72 * s - 1], radius=10 * s, fill=(245, 246, 250, 255),
                                outline=(180, 185, 200, 255), width=s)
            for k, w in enumerate((30, 18, 44, 26)):  # a line of "text"
                x = 14 + sum((30, 18, 44, 26)[:k]) + 5 * k
                d.rectangle([x * s, 12 * s, (x + w) * s, 20 * s], fill=(60, 64, 80, 255))
            if i % 4 < 2:
                d.rectangle([150 * s, 10 * s, 151 * s, 22 * s], fill=(30, 120, 230, 255))
            d.rounded_rectangle([14 * s, 40 * s, 200 * s, 54 * s], radius=7 * s, fill=(220, 224, 232, 255))
            d.rounded_rectangle([14 * s, 40 * s, (14 + 186 * (i + 1) // 16) * s, 54 * s], radius=7 * s,
                                fill=(40, 170, 90, 255))
            for k in range(8):
                a = 2 * math.pi * k / 8
                shade = 60 + ((k - i) % 8) * 24
                cx, cy = 220 + 9 * math.cos(a), 47 + 9 * math.sin(a)
                d.ellipse([(cx - 2) * s, (cy - 2) * s, (cx + 2) * s, (cy + 2) * s], fill=(shade, shade, shade, 255))

        names.append(save(supersampled((240, 72), 3, draw), folder, i))
    return names


def palette_art(folder):
    """A 16-colour scene drawn in 3-pixel blocks: water and a torch cycle their colours."""
    from PIL import Image
    palette = [(20, 16, 36), (48, 40, 80), (90, 80, 120), (140, 130, 160), (20, 60, 120), (30, 90, 170),
               (60, 140, 210), (140, 200, 240), (90, 60, 30), (140, 100, 50), (200, 60, 20), (240, 140, 30),
               (255, 220, 80), (40, 100, 40), (70, 150, 60), (250, 250, 240)]
    flat = [c for rgb in palette for c in rgb]
    rng = random.Random(16)
    blocks = [[rng.choice((0, 1, 1, 2, 3)) for _ in range(32)] for _ in range(14)]
    names = []
    for i in range(8):
        cells = []
        for by in range(32):
            row = []
            for bx in range(32):
                if by < 14:
                    c = blocks[by][bx]
                    if 12 <= bx <= 14 and 6 <= by <= 12:
                        c = 8 if by > 8 else (10, 11, 12)[(bx + by + i) % 3]  # the torch
                elif by < 18:
                    c = 13 if (bx + by) % 3 else 14
                else:
                    c = 4 + (bx // 2 + by - i) % 4  # the water
                    if (bx * 7 + by * 3 + i) % 23 == 0:
                        c = 15
                row.append(c)
            cells.append(row)
        image = Image.new("P", (96, 96))
        image.putpalette(flat)
        image.putdata([cells[y // 3][x // 3] for y in range(96) for x in range(96)])
        names.append(save(image, folder, i))
    return names


def save(image, folder, i):
    name = os.path.join(folder, "frame%03d.png" % i)
    image.save(name)
    return name


SETS = [("sprites", sprites), ("motion", motion), ("ui", ui), ("palette-art", palette_art)]


def pillow_frames(path):
    """Every frame of an animation as 8-bit RGBA, as Pillow plays it."""
    from PIL import Image
    frames = []
    with Image.open(path) as im:
        for k in range(getattr(im, "n_frames", 1)):
            im.seek(k)
            frames.append(im.convert("RGBA").tobytes())
    return frames


def shown(rgba):
    """What a frame shows: clear pixels all alike."""
    out = bytearray(rgba)
    for i in range(0, len(out), 4):
        if out[i + 3] == 0:
            out[i:i + 3] = b"\0\0\0"
    return bytes(out)


def our_frames(pngtool, path, folder):
    """Every frame of an animation as `pngtool split` composes it."""
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run([pngtool, "split", "-o", folder, path], check=True, capture_output=True)
    stem = os.path.splitext(os.path.basename(path))[0]
    count = len([n for n in os.listdir(folder) if n.startswith(stem + "_")])
    return [pillow_frames(os.path.join(folder, "%s_%d.png" % (stem, k)))[0] for k in range(count)]


def timed(command):
    start = time.perf_counter()
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
    took = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError(" ".join(command) + ": " + result.stderr.decode("utf-8", "replace")[-400:])
    return took


def bench(args):
    from PIL import Image
    results = {}
    have_apngasm = shutil.which("apngasm") is not None
    for name, make in SETS:
        folder = os.path.join(args.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        frames = make(folder)
        inputs = [pillow_frames(f)[0] for f in frames]
        tools = {
            "default": [args.pngtool, "anim", "-o", None] + frames,
            "small": [args.pngtool, "anim", "--small", "-o", None] + frames,
        }
        if have_apngasm:
            tools["apngasm"] = ["apngasm", None] + frames
        with Image.open(frames[0]) as first:
            entry = {"frames": len(frames), "size": list(first.size)}
        for tool, command in tools.items():
            out = os.path.abspath(os.path.join(args.work, "%s-%s.png" % (name, tool)))
            command = [out if c is None else c for c in command]
            times = [timed(command) for _ in range(args.runs)]
            if tool == "apngasm":
                ours = our_frames(args.pngtool, out, os.path.join(args.work, "split"))
                check = "same frames" if [shown(f) for f in ours] == [shown(f) for f in inputs] else "FRAMES DIFFER"
                if check == "same frames" and [shown(f) for f in pillow_frames(out)] != [shown(f) for f in inputs]:
                    check += "; Pillow plays other frames"
            else:
                check = "same frames" if pillow_frames(out) == inputs else "FRAMES DIFFER in Pillow"
            entry[tool] = {"bytes": os.path.getsize(out), "seconds": statistics.median(times), "check": check}
        results[name] = entry
    return results


def mark(ratio, limit):
    return "%6.4f %-4s" % (ratio, "ok" if ratio <= limit else "MISS")


def report(results):
    print("Animations: pngtool anim against apngasm 2.91 on the same frames (bytes; median seconds)")
    print("%-12s %-12s %8s %6s %8s %6s %8s %6s  %-11s %-11s %s" % (
        "set", "frames", "default", "s", "--small", "s", "apngasm", "s", "default/", "--small/", "time/"))
    print("%-12s %-12s %8s %6s %8s %6s %8s %6s  %-11s %-11s %s" % (
        "", "", "", "", "", "", "", "", "apngasm", "apngasm", "apngasm"))
    for name, e in results.items():
        label = "%dx %dx%d" % (e["frames"], e["size"][0], e["size"][1])
        row = "%-12s %-12s %8d %6.3f %8d %6.3f" % (name, label, e["default"]["bytes"], e["default"]["seconds"],
                                                 e["small"]["bytes"], e["small"]["seconds"])
        if "apngasm" in e:
            asm = e["apngasm"]
            row += " %8d %6.3f  %-11s %-11s %.2f / %.2f" % (
                asm["bytes"], asm["seconds"], mark(e["default"]["bytes"] / asm["bytes"], DEFAULT_LIMIT),
                mark(e["small"]["bytes"] / asm["bytes"], SMALL_LIMIT),
                e["default"]["seconds"] / asm["seconds"], e["small"]["seconds"] / asm["seconds"])
        else:
            row += "  (apngasm is not installed)"
        print(row)
        for tool in ("default", "small", "apngasm"):
            if tool in e and e[tool]["check"] != "same frames":
                print("  %s: %s" % (tool, e[tool]["check"]))
    print("targets: default <= %.2fx apngasm's bytes, --small <= %.2fx; time: default / --small over apngasm's"
          % (DEFAULT_LIMIT, SMALL_LIMIT))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("--pngtool")
    parser.add_argument("--work")
    parser.add_argument("--out")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--report", help="print the table of an earlier run's JSON")
    args = parser.parse_args()
    if args.report:
        with open(args.report) as f:
            report(json.load(f))
        return 0
    if not args.pngtool or not args.work:
        parser.error("--pngtool and --work are needed to measure")
    os.makedirs(args.work, exist_ok=True)
    results = bench(args)
    if args.out:
        with open(args.out, "w") as f:
            json.dump(results, f, indent=1)
    report(results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
