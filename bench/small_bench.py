#!/usr/bin/python3
"""The small save against zopflipng on small files and on the strips.

small_bench.py --pngtool PNGTOOL --out JSON DIR... [--strips DIR]

Each file of each DIR is written by `pngtool copy --small` and by `zopflipng -y`
(Debian's zopfli, default settings), one after the other, and the image data (the
IDAT chunks' bytes) and wall time of each are summed. zopflipng drops every chunk but
the essential ones, so the image data, not the file, is compared. Every output is
read back by Pillow and compared with the input's pixels.
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time


def image_data_bytes(path):
    with open(path, "rb") as f:
        data = f.read()
    at, total = 8, 0
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            total += length
        at += 12 + length
    return total


def pixels(path):
    from PIL import Image
    with Image.open(path) as im:
        mode = "RGBA" if im.mode in ("RGBA", "LA", "P", "PA") or "transparency" in im.info else "RGB"
        if im.mode.startswith("I;16") or im.mode == "I":
            return im.tobytes()
        return im.convert(mode).tobytes()


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def run_set(pngtool, files, work):
    result = {"files": len(files), "input": 0, "ours": 0, "zopflipng": 0, "ours_s": 0.0, "zopflipng_s": 0.0,
              "above_input": 0, "above_zopflipng": 0, "mismatch": []}
    for path in files:
        ours, theirs = os.path.join(work, "ours.png"), os.path.join(work, "zopflipng.png")
        for p in (ours, theirs):
            if os.path.exists(p):
                os.remove(p)
        result["ours_s"] += timed([pngtool, "copy", "--small", path, ours])
        result["zopflipng_s"] += timed(["zopflipng", "-y", path, theirs])
        a, b, c = image_data_bytes(path), image_data_bytes(ours), image_data_bytes(theirs)
        result["input"] += a
        result["ours"] += b
        result["zopflipng"] += c
        result["above_input"] += b > a
        result["above_zopflipng"] += b > c
        if pixels(ours) != pixels(path):
            result["mismatch"].append(os.path.basename(path))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pngtool", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--strips", default="", help="folder of the strips (each set's strip.png)")
    parser.add_argument("dirs", nargs="+")
    args = parser.parse_args()
    if not shutil.which("zopflipng"):
        sys.exit("small_bench.py: zopflipng is not installed (Debian package zopfli)")
    work = tempfile.mkdtemp()
    results = {"loadavg": [list(os.getloadavg())], "sets": {}}
    files = sorted(os.path.join(d, f) for d in args.dirs for f in os.listdir(d) if f.endswith(".png"))
    print("small files: %d" % len(files), file=sys.stderr)
    results["sets"]["small files"] = run_set(args.pngtool, files, work)
    if args.strips:
        for name in ("screen", "photo"):
            strip = os.path.join(args.strips, name, "strip.png")
            if os.path.exists(strip):
                print("strip %s" % name, file=sys.stderr)
                results["sets"]["%s strip" % name] = run_set(args.pngtool, [strip], work)
    results["loadavg"].append(list(os.getloadavg()))
    shutil.rmtree(work, ignore_errors=True)
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
