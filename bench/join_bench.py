#!/usr/bin/python3
"""Times whole joins of the same inputs by pngtool and its peers.

pngtool runs three ways: by default, with --fast, and with --small when the pngtool
under test has that option (otherwise its row says it was skipped).

optipng -o2 is a peer of --small only: it optimises the default join's strip, so its
time is that of the optimising alone.

Each tool runs as its own process under GNU time: wall time comes from the clock
around it, CPU time (user + system, all threads) and peak resident size from GNU
time's report.
Every tool runs once untimed (its output is checked against the floor's pixels),
then RUNS times, the order of the tools rotating from round to round. Results go
to a JSON file that report.py prints.

Besides the row of the photo and screen sets, two streamed joins: ten screenshots
stacked with a gap on a background (beside vips), and sixty full-HD images in a row
(beside the floor and vips).

Sheets: `pngtool pack` of many small images against ImageMagick's montage (rows of
the images at their own sizes) and vips arrayjoin (a grid of cells as large as the
largest image), by time, memory and the area of the pages they make. The sprites are
the corpus's sprite sheets cut into their cells; the small files are made here.

Pixel art: a sheet packed by `pngtool pack` from sprites of one small palette (made
here, the same every run), written again by `pngtool pack --small`, by ImageMagick
(its own choice of format) and by optipng -o2: bytes and seconds.
"""
import glob
import math
import random
import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TIME = "/usr/bin/time"  # GNU time, Debian package "time"


def png_header(path):
    with open(path, "rb") as f:
        head = f.read(33)
    if len(head) < 33 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise ValueError(path + ": not a PNG")
    width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
    return width, height, depth, colour


def dib_stride(bits, width):
    return ((bits * width + 31) & ~31) // 8


def store_bytes(width, height, depth, colour):
    """Bytes of our codec's pixel store for an image: DIB rows plus alpha plane."""
    if colour in (2, 6):
        bits = 24
    else:
        bits = {1: 1, 2: 4, 4: 4, 8: 8, 16: 8}[depth]
    alpha = width * height if colour in (4, 6) else 0
    return dib_stride(bits, width) * height + alpha


def pixels_of(path):
    """Size and decoded RGB bytes of a PNG."""
    from PIL import Image  # only needed for the check
    with Image.open(path) as im:
        return im.size, im.convert("RGB").tobytes()


def run_once(cmd, env, out, cwd=None):
    """One run: wall time from our clock; CPU time and peak resident size as GNU time
    reports them for its own child. (wait4 on our own children would not do: a child
    forked from this Python process starts out with its resident pages counted.)"""
    if os.path.exists(out):
        os.remove(out)
    errpath, timepath = out + ".stderr", out + ".time"
    with open(errpath, "wb") as err:
        start = time.perf_counter()
        status = subprocess.call([TIME, "-f", "%M %U %S", "-o", timepath] + cmd,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=err, env=env, cwd=cwd)
        wall = time.perf_counter() - start
    with open(errpath, "rb") as err:
        message = err.read().decode("utf-8", "replace").strip()
    with open(timepath) as f:
        fields = f.read().split()[-3:]
    for path in (errpath, timepath):
        os.remove(path)
    rss_kib, user, system = int(fields[0]), float(fields[1]), float(fields[2])
    return {"status": status, "wall": wall, "cpu": user + system, "rss_kib": rss_kib,
            "stderr": message[-500:]}


def summarise_runs(entry):
    """Medians of the successful runs' times and the largest peak memory."""
    runs = [r for r in entry["runs"] if r["status"] == 0]
    if runs:
        entry["wall_median"] = statistics.median(r["wall"] for r in runs)
        entry["cpu_median"] = statistics.median(r["cpu"] for r in runs)
        entry["rss_max_bytes"] = max(r["rss_kib"] for r in runs) * 1024


def pngtool_join_options(pngtool):
    """The options that `pngtool join --help` lists."""
    try:
        help_text = subprocess.run([pngtool, "join", "--help"], stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return set()
    words = (help_text.stdout + help_text.stderr).replace("[", " ").replace("]", " ").split()
    return {w for w in words if w.startswith("--")}


# Joins other than the default row of the same images: pngtool's options, vips
# arrayjoin's for the same strip, and the tools that take part (the others cannot lay
# out the strip, or would only measure holding it whole).
LAYOUTS = {
    # Ten screenshots top to bottom, 16 pixels apart on dark grey.
    "stacked": {"pngtool": ["--vertical", "--gap", "16", "--background", "#202020"],
                "vips": ["--across", "1", "--shim", "16", "--background", "32 32 32"],
                "tools": ("pngtool", "vips"), "reference": "vips"},
    # Sixty full-HD images side by side: 115,200 x 1080.
    "wide": {"pngtool": [], "vips": [], "tools": ("pngtool", "floor", "vips"), "reference": "floor"},
}


def optipng_input(work):
    """The default join's strip, copied for optipng to optimise."""
    return os.path.join(work, "optipng-input.png")


def contenders(args, inputs, work, layout=None):
    """name -> (command, environment, output file), and name -> why it is not run."""
    tools, skipped = {}, {}

    def add(name, command, extra=None):
        if layout and name not in layout["tools"]:
            return
        out = os.path.join(work, name + ".png")
        tools[name] = ([out if c is None else c for c in command], dict(os.environ, **(extra or {})), out)

    if layout:
        add("pngtool", [args.pngtool, "join", "--quiet"] + layout["pngtool"] + ["-o", None] + inputs)
        add("floor", [args.floor, "-o", None] + inputs)
        if shutil.which("vips"):
            out = os.path.join(work, "vips.png")
            add("vips", ["vips", "arrayjoin", " ".join(inputs), out + "[compression=7,filter=sub]"] + layout["vips"])
        return tools, skipped

    if args.pngtool and os.access(args.pngtool, os.X_OK):
        options = pngtool_join_options(args.pngtool)
        add("pngtool", [args.pngtool, "join", "--quiet", "-o", None] + inputs)
        for mode in ("fast", "small"):
            if "--" + mode in options:
                add("pngtool-" + mode, [args.pngtool, "join", "--" + mode, "--quiet", "-o", None] + inputs)
            else:
                skipped["pngtool-" + mode] = "skipped: this pngtool has no --%s" % mode
    add("floor", [args.floor, "-o", None] + inputs)
    if shutil.which("convert"):
        # Truecolour 8-bit at level 7. ImageMagick 6.9.11 writes no filter at all when
        # asked for Sub alone (quality 71 or png:compression-filter=1), so it gets its
        # adaptive choice (quality 75), the nearest it has to ours.
        out = os.path.join(work, "imagemagick.png")
        add("imagemagick", ["convert"] + inputs + ["+append", "-quality", "75", "PNG24:" + out],
            {"MAGICK_CONFIGURE_PATH": os.path.join(HERE, "magick")})
    if shutil.which("vips"):
        out = os.path.join(work, "vips.png")
        add("vips", ["vips", "arrayjoin", " ".join(inputs), out + "[compression=7,filter=sub]"])
    if shutil.which("optipng") and "pngtool" in tools:
        add("optipng-o2", ["optipng", "-o2", "-quiet", "-clobber", "-out", None, optipng_input(work)])
    try:
        import PIL  # noqa: F401
        add("pillow", [sys.executable, os.path.join(HERE, "pillow_join.py"), None] + inputs)
    except ImportError:
        pass
    return tools, skipped


def bench_set(args, name, inputs, layout=None):
    work = os.path.join(args.work, name)
    os.makedirs(work, exist_ok=True)
    headers = [png_header(p) for p in inputs]
    width, height = headers[0][0], headers[0][1]
    strip = dib_stride(24, width * len(inputs)) * height
    largest = max(store_bytes(*h) for h in headers)
    result = {
        "inputs": len(inputs),
        "width": width,
        "height": height,
        "input_bytes": sum(os.path.getsize(p) for p in inputs),
        "strip_store_bytes": strip,
        "largest_input_store_bytes": largest,
        "rss_target_bytes": int(strip * 1.1) + largest + 32 * 1024 * 1024,
        "tools": {},
    }
    tools = {}
    outs = {}
    found, skipped = contenders(args, inputs, work, layout)
    reference_tool = layout["reference"] if layout else "floor"
    if layout:
        result["layout"] = " ".join(layout["pngtool"]) or "one row"
    for tool, (cmd, env, out) in found.items():
        tools[tool] = (cmd, env)
        outs[tool] = out

    reference = None
    for tool, (cmd, env) in tools.items():
        if tool == "optipng-o2":
            if not os.path.exists(outs["pngtool"]):
                result["tools"][tool] = {"runs": [], "check": "skipped: no default strip to optimise"}
                continue
            shutil.copyfile(outs["pngtool"], optipng_input(work))
        first = run_once(cmd, env, outs[tool])
        entry = {"runs": [], "check": ""}
        result["tools"][tool] = entry
        if first["status"] != 0:
            entry["check"] = "failed (exit %d): %s" % (first["status"], first["stderr"])
            continue
        entry["out_bytes"] = os.path.getsize(outs[tool])
        size, pixels = pixels_of(outs[tool])
        if tool == reference_tool:
            reference = (size, zlib.crc32(pixels))
        entry["pixels"] = [size[0], size[1], zlib.crc32(pixels)]

    for tool, entry in result["tools"].items():
        if "pixels" not in entry:
            continue
        mine = (tuple(entry["pixels"][:2]), entry["pixels"][2])
        entry["check"] = ("same pixels as %s" % reference_tool if reference and mine == reference
                          else "PIXELS DIFFER from %s" % reference_tool)
    for tool, why in skipped.items():
        result["tools"][tool] = {"runs": [], "check": why}

    if "out_bytes" in result["tools"].get("pngtool", {}) and "out_bytes" in result["tools"].get("floor", {}):
        with open(outs["pngtool"], "rb") as a, open(outs["floor"], "rb") as b:
            if a.read() == b.read():
                result["tools"]["pngtool"]["check"] += "; same bytes as floor"

    order = [t for t in tools if "out_bytes" in result["tools"].get(t, {})]
    for r in range(args.runs):
        shift = r % max(1, len(order))
        for tool in order[shift:] + order[:shift]:
            cmd, env = tools[tool]
            run = run_once(cmd, env, outs[tool])
            if run["status"] != 0:
                result["tools"][tool]["check"] += "; a timed run failed: " + run["stderr"]
            result["tools"][tool]["runs"].append(run)
        print("  %s: round %d/%d" % (name, r + 1, args.runs), file=sys.stderr)

    for tool, entry in result["tools"].items():
        summarise_runs(entry)
    for out in list(outs.values()) + [optipng_input(work)]:
        if os.path.exists(out):
            os.remove(out)
    return result


def sprite_cells(args, folder):
    """The corpus's sprite sheets cut into their 8 x 8 cells by pngtool split."""
    sheets = sorted(glob.glob(os.path.join(args.corpus, "sprite", "*.png")))
    if os.path.isdir(folder):
        return sorted(f for f in os.listdir(folder) if f.endswith(".png"))
    if not sheets:
        return []
    staging = folder + ".part"
    shutil.rmtree(staging, ignore_errors=True)
    for sheet in sheets:
        width = png_header(sheet)[0]
        subprocess.check_call([args.pngtool, "split", "-o", staging, sheet, "--grid",
                               "%dx%d" % (width // 8, width // 8)], stdout=subprocess.DEVNULL)
    os.rename(staging, folder)
    return sorted(f for f in os.listdir(folder) if f.endswith(".png"))


def generated_once(folder, draw):
    """The PNG files of folder, drawn by draw(staging) into a staging folder that
    becomes folder the first time."""
    if not os.path.isdir(folder):
        staging = folder + ".part"
        shutil.rmtree(staging, ignore_errors=True)
        os.makedirs(staging)
        draw(staging)
        os.rename(staging, folder)
    return sorted(f for f in os.listdir(folder) if f.endswith(".png"))


def small_files(folder, count):
    """count small RGBA icons of 8 to 48 pixels a side, a soft disc on clear ground."""
    from PIL import Image, ImageDraw

    def draw(staging):
        rng = random.Random(7)
        for k in range(count):
            w, h = rng.randint(8, 48), rng.randint(8, 48)
            im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
            colour = tuple(rng.randrange(256) for _ in range(3))
            ImageDraw.Draw(im).ellipse((1, 1, w - 2, h - 2), fill=colour + (rng.randint(128, 255),))
            im.save(os.path.join(staging, "i%04d.png" % k))

    return generated_once(folder, draw)


def bench_pack(args, name, folder, names):
    """Each tool packs names (relative to folder, which is its working folder)."""
    work = os.path.abspath(os.path.join(args.work, "pack-" + name))
    os.makedirs(work, exist_ok=True)
    listing = os.path.join(work, "inputs.txt")
    with open(listing, "w") as f:
        f.write("".join(n + "\n" for n in names))
    sizes = [png_header(os.path.join(folder, n))[:2] for n in names]
    columns = max(1, math.ceil(math.sqrt(len(names))))
    tools = {}
    if args.pngtool and subprocess.call([args.pngtool, "pack", "--help"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL) == 0:
        tools["pngtool pack"] = ([os.path.abspath(args.pngtool), "pack", "-o", os.path.join(work, "pngtool-{n}.png"),
                                  "--from", listing], "pngtool-*.png")
    if shutil.which("montage"):
        # Names as arguments: ImageMagick's usual policy refuses @LIST.
        tools["montage"] = (["montage"] + names + ["-mode", "concatenate", "-tile", "%dx" % columns,
                             "-background", "none", "PNG32:" + os.path.join(work, "montage.png")],
                            "montage.png")
    if shutil.which("vips"):
        tools["vips arrayjoin"] = (["vips", "arrayjoin", " ".join(names), os.path.join(work, "vips.png"),
                                    "--across", str(columns)], "vips.png")
    result = {"inputs": len(names), "input_area": sum(w * h for w, h in sizes),
              "input_bytes": sum(os.path.getsize(os.path.join(folder, n)) for n in names), "tools": {}}

    def outputs(pattern):
        return sorted(glob.glob(os.path.join(work, pattern)))

    def clear(pattern):
        for path in outputs(pattern):
            os.remove(path)

    order = []
    for tool, (cmd, pattern) in tools.items():
        clear(pattern)
        first = run_once(cmd, os.environ, os.path.join(work, "first"), cwd=folder)
        entry = {"runs": [], "check": ""}
        result["tools"][tool] = entry
        pages = outputs(pattern)
        if first["status"] != 0 or not pages:
            entry["check"] = "failed (exit %d): %s" % (first["status"], first["stderr"])
            continue
        entry["pages"] = len(pages)
        entry["page_area"] = sum(png_header(p)[0] * png_header(p)[1] for p in pages)
        entry["out_bytes"] = sum(os.path.getsize(p) for p in pages)
        order.append(tool)
    for r in range(args.runs):
        shift = r % max(1, len(order))
        for tool in order[shift:] + order[:shift]:
            cmd, pattern = tools[tool]
            clear(pattern)
            run = run_once(cmd, os.environ, os.path.join(work, "timed"), cwd=folder)
            if run["status"] != 0:
                result["tools"][tool]["check"] += "; a timed run failed: " + run["stderr"]
            result["tools"][tool]["runs"].append(run)
        print("  pack %s: round %d/%d" % (name, r + 1, args.runs), file=sys.stderr)
    for tool, entry in result["tools"].items():
        summarise_runs(entry)
        clear(tools[tool][1])
    return result


def pixel_art_sprites(folder, count):
    """count pixel-art sprites, 16 to 48 pixels a side, drawn in blocks of 2 or 3
    pixels from one 48-colour palette on clear ground: a sheet of them has at most
    49 colours."""
    from PIL import Image, ImageDraw

    def draw(staging):
        rng = random.Random(25)
        palette = [tuple(rng.randrange(256) for _ in range(3)) + (255,) for _ in range(48)]
        for k in range(count):
            block = rng.choice((2, 3))
            cells = rng.randint(8, 16)
            im = Image.new("RGBA", (cells, cells), (0, 0, 0, 0))
            draw = ImageDraw.Draw(im)
            colours = rng.sample(palette, rng.randint(3, 8))
            draw.ellipse((0, 0, cells - 1, cells - 1), fill=colours[0], outline=colours[1])
            for _ in range(rng.randint(2, 6)):
                x, y = rng.randrange(cells), rng.randrange(cells)
                w, h = rng.randint(1, cells // 2), rng.randint(1, cells // 2)
                draw.rectangle((x, y, x + w, y + h), fill=rng.choice(colours))
            # Mirrored, as sprites often are.
            left = im.crop((0, 0, (cells + 1) // 2, cells))
            im.paste(left.transpose(Image.FLIP_LEFT_RIGHT), (cells // 2, 0))
            im.resize((cells * block, cells * block), Image.NEAREST).save(os.path.join(staging, "s%04d.png" % k))

    return generated_once(folder, draw)


def bench_pixel_art(args, folder, names):
    """The pixel-art sheet: pngtool pack's default page, then --small of the same page
    against ImageMagick (its own choice of PNG format) and optipng -o2 rewriting the
    default page."""
    work = os.path.abspath(os.path.join(args.work, "pixel-art"))
    os.makedirs(work, exist_ok=True)
    listing = os.path.join(work, "inputs.txt")
    with open(listing, "w") as f:
        f.write("".join(n + "\n" for n in names))
    default = os.path.join(work, "default.png")
    pack = [os.path.abspath(args.pngtool), "pack", "--from", listing, "-o"]
    if subprocess.call(pack + [default], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
        return {}
    width, height = png_header(default)[:2]
    result = {"inputs": len(names), "width": width, "height": height,
              "default_bytes": os.path.getsize(default), "tools": {}}
    tools = {"pngtool pack --small": (pack[:2] + ["--small"] + pack[2:] + [None], None)}
    if shutil.which("convert"):
        tools["imagemagick"] = (["convert", default, None], {"MAGICK_CONFIGURE_PATH": os.path.join(HERE, "magick")})
    if shutil.which("optipng"):
        tools["optipng -o2"] = (["optipng", "-o2", "-quiet", "-clobber", "-out", None, default], None)
    for tool, (cmd, extra) in tools.items():
        out = os.path.join(work, tool.split()[0] + ".png")
        command = [out if c is None else c for c in cmd]
        entry = {"runs": [], "check": ""}
        result["tools"][tool] = entry
        for _ in range(max(1, args.runs)):
            run = run_once(command, dict(os.environ, **(extra or {})), out, cwd=folder)
            if run["status"] != 0:
                entry["check"] = "failed (exit %d): %s" % (run["status"], run["stderr"])
                break
            entry["runs"].append(run)
        if entry["runs"]:
            entry["out_bytes"] = os.path.getsize(out)
            entry["wall_median"] = statistics.median(r["wall"] for r in entry["runs"])
            entry["cpu_median"] = statistics.median(r["cpu"] for r in entry["runs"])
            entry["rss_max_bytes"] = max(r["rss_kib"] for r in entry["runs"]) * 1024
            entry["check"] = "same pixels as the default page" if same_pixels(out, default) else "PIXELS DIFFER"
            os.remove(out)
    return result


def same_pixels(a, b):
    try:
        from PIL import Image
    except ImportError:
        return False
    with Image.open(a) as x, Image.open(b) as y:
        return x.size == y.size and x.convert("RGBA").tobytes() == y.convert("RGBA").tobytes()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--sets", default="photo,screen,stacked,wide",
                        help="photo, screen: a row of --count; stacked: ten screenshots top to bottom; "
                             "wide: sixty full-HD images in a row, screenshots and photos in turn")
    parser.add_argument("--count", type=int, default=12, help="inputs per join")
    parser.add_argument("--pngtool", default="")
    parser.add_argument("--floor", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", required=True, help="folder for the strips")
    parser.add_argument("--out", required=True, help="JSON results")
    parser.add_argument("--pack-sets", default="sprites,small",
                        help="sheets to pack: sprites (the corpus's, cut), small (many small files); empty for none")
    parser.add_argument("--small-count", type=int, default=3000, help="files in the small set")
    parser.add_argument("--pixel-art-count", type=int, default=400,
                        help="sprites on the pixel-art sheet (pngtool pack --small against ImageMagick); 0 for none")
    args = parser.parse_args()
    results = {"runs": args.runs, "sets": {}, "loadavg": [list(os.getloadavg())]}
    for name in filter(None, args.sets.split(",")):
        def corpus_set(kind):
            folder = os.path.join(args.corpus, kind)
            if not os.path.isdir(folder):
                return []
            return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".png"))

        layout = LAYOUTS.get(name)
        if name == "stacked":
            inputs = corpus_set("screen")[:10]
        elif name == "wide":
            both = [p for pair in zip(corpus_set("screen"), corpus_set("photo")) for p in pair]
            inputs = [both[k % len(both)] for k in range(60)] if both else []
        else:
            inputs = corpus_set(name)[: args.count]
        if not inputs:
            continue
        print("join %s: %d inputs" % (name, len(inputs)), file=sys.stderr)
        results["sets"][name] = bench_set(args, name, inputs, layout)
    results["pack"] = {}
    made = os.path.join(os.path.abspath(args.work), "inputs")
    for name in filter(None, args.pack_sets.split(",")):
        if not args.pngtool:
            break
        folder = os.path.join(made, name)
        os.makedirs(made, exist_ok=True)
        names = sprite_cells(args, folder) if name == "sprites" else small_files(folder, args.small_count)
        if not names:
            continue
        print("pack %s: %d inputs" % (name, len(names)), file=sys.stderr)
        results["pack"][name] = bench_pack(args, name, folder, names)
    if args.pngtool and args.pixel_art_count > 0:
        folder = os.path.join(made, "pixel-art")
        os.makedirs(made, exist_ok=True)
        print("pixel-art sheet: %d sprites" % args.pixel_art_count, file=sys.stderr)
        results["pixel_art"] = bench_pixel_art(args, folder, pixel_art_sprites(folder, args.pixel_art_count))
    results["loadavg"].append(list(os.getloadavg()))
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
