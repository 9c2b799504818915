#!/usr/bin/python3
"""Prints the benchmark table: report.py [--cpu] CODEC_JSON [JOIN_JSON] [--strips STRIPS_JSON]
                                        [--small SMALL_JSON] [--read READ_JSON]

Times are medians; a ratio is our time over the other's, so below 1 means ours is
faster. Each target from the performance issue is marked "ok" or "MISS". Wall-clock
time by default; --cpu takes CPU time instead (for a machine that others share: the
codec benchmark is single-threaded, but ImageMagick and libvips use every core, so
their join CPU time is the sum over their threads).
"""
import json
import sys

MB = 1e6
MIB = 1024 * 1024


def mark(ratio, limit, strict=False):
    if ratio is None:
        return "%-11s" % "  n/a"
    met = ratio < limit if strict else ratio <= limit
    return "%5.2f %-5s" % (ratio, "ok" if met else "MISS")


CLOCK = {"codec": "real_time", "join": "wall_median"}


def codec_tables(data, heading=None):
    """The codec tables; with a heading, only the encode tables of a run over other
    images (the strips), under that heading."""
    context = data.get("context", {})
    medians, errors = {}, {}

    def run_name(b):
        name = b.get("run_name", b["name"])
        return name[: -len("/real_time")] if name.endswith("/real_time") else name

    for b in data.get("benchmarks", []):
        name = run_name(b)
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
        elif b.get("aggregate_name") == "median" or (
                b.get("run_type") == "iteration" and name not in medians):
            medians[name] = b
    sets = []
    for b in data.get("benchmarks", []):
        parts = run_name(b).split("/")
        if len(parts) == 3 and (parts[0], parts[1]) not in sets:
            sets.append((parts[0], parts[1]))

    order = ["photo", "screen", "ui", "sprite", "mixed"]
    sets.sort(key=lambda ks: order.index(ks[1]) if ks[1] in order else len(order))
    load = context.get("load_avg", [])
    if heading:
        print()
        print(heading)
    print("machine: %s CPUs at %s MHz, load average %s when the codec benchmark started" % (
        context.get("num_cpus"), context.get("mhz_per_cpu"), " ".join("%.2f" % x for x in load)))
    if load and load[0] > context.get("num_cpus", 1):
        print("WARNING: the machine was busy; wall-clock ratios are unreliable (try --cpu)")
    print("clock: %s; our codec inflates with %s" % (
        "CPU time" if CLOCK["codec"] == "cpu_time" else "wall clock", context.get("codec/inflater", "?")))
    for key in sorted(context):
        if key.startswith("set/") or key.startswith("verify/"):
            print("  %-22s %s" % (key, context[key]))

    def ms(name):
        b = medians.get(name)
        return b[CLOCK["codec"]] if b else None

    def cell(name, image_bytes):
        t = ms(name)
        if t is None:
            return "%-16s" % ("error" if name in errors else "n/a")
        return "%8.1f (%4.0f) " % (t, image_bytes / MB / (t / 1000.0))

    def ratio(a, b):
        ta, tb = ms(a), ms(b)
        return ta / tb if ta and tb else None

    def image_bytes(kind, s):
        for peer in ("libpng", "floor", "ours", "libspng"):
            b = medians.get("%s/%s/%s" % (kind, s, peer))
            if b and b.get("bytes_per_second"):
                return b["bytes_per_second"] * b["real_time"] / 1000.0  # bytes per pass
        return 0

    def plain(r):
        return "%-11s" % ("%5.2f" % r if r else "  n/a")

    def size_ratio(a, b):
        return a / b if a and b else None

    decode_peers = ["ours", "libpng", "libspng", "stb_image", "floor", "floor-isal"]
    # (peer, heading, limit): ratio of ours over the peer.
    decode_targets = [("libpng", "ours/libpng", 0.60), ("libspng", "ours/spng", 1.0),
                      ("stb_image", "ours/stb", 1.0), ("floor", "ours/floor", 1.15),
                      ("floor-isal", "ours/isal-fl", 1.15)]
    if any(kind == "decode" for kind, _ in sets):  # none in a run of encodes alone
        print()
        print("Decode: median ms per pass over the set (MB/s of unfiltered image data in brackets);")
        print("floor = zlib inflate and unfiltering, floor-isal = the same with ISA-L's inflate")
        print("%-7s %7s  %s" % ("set", "MB", "".join("%-16s" % p for p in decode_peers)))
        for kind, s in sets:
            if kind != "decode":
                continue
            n = image_bytes(kind, s)
            base = "decode/%s/" % s
            print("%-7s %7.1f  %s" % (s, n / MB, "".join(cell(base + p, n) for p in decode_peers)))
        print()
        print("Decode ratios, ours / other (n/a: not timed, see verify/ above)")
        print("%-7s %s" % ("set", "".join("%-12s" % h for _, h, _ in decode_targets)))
        print("%-7s %s" % ("target", "".join("%-12s" % ("<= %.2f" % limit) for _, _, limit in decode_targets)))
        for kind, s in sets:
            if kind != "decode":
                continue
            base = "decode/%s/" % s
            print("%-7s %s" % (s, " ".join(mark(ratio(base + "ours", base + p), limit)
                                           for p, _, limit in decode_targets)))

    if any(kind == "encode" for kind, _ in sets):  # none when filtered out
        print()
        print("Encode of 24-bit images, every row Sub-filtered, 65535-byte IDAT chunks: ours, libpng and")
        print("the floor at zlib level 7, ours-fast through the fast encoder (the --fast of pngtool) on")
        print("2 threads, ours-fast-1t on one;")
        print("median ms per pass over the set (MB/s of unfiltered image data in brackets)")
        encode_peers = ["ours", "ours-fast", "ours-fast-1t", "libpng", "floor"]
        print("%-7s %7s  %s %-12s%-12s%-12s%-12s" % (
            "set", "MB", "".join("%-16s" % p for p in encode_peers),
            "ours/libpng", "ours/floor", "fast/ours", "fast/libpng"))
        print("%-7s %7s  %s %-12s%-12s" % ("target", "", " " * 80, "<= 1.00", "<= 1.05"))
        for kind, s in sets:
            if kind != "encode":
                continue
            n = image_bytes(kind, s)
            base = "encode/%s/" % s
            print("%-7s %7.1f  %s %s %s %s %s" % (
                s, n / MB, "".join(cell(base + p, n) for p in encode_peers),
                mark(ratio(base + "ours", base + "libpng"), 1.00),
                mark(ratio(base + "ours", base + "floor"), 1.05),
                plain(ratio(base + "ours-fast", base + "ours")),
                plain(ratio(base + "ours-fast", base + "libpng"))))
        # The fast save's targets in megapixels per second (3 bytes a pixel) on 2 threads,
        # always wall clock: the CPU time of a benchmark is its main thread's. The 1-thread
        # row's CPU time says what one core does when others compete for the machine.
        fast_targets = {"screen": 550.0, "photo": 280.0}
        print()
        print("Fast save (every filter to choose from), megapixels per second")
        for kind, s in sets:
            if kind != "encode" or s not in fast_targets:
                continue
            n = image_bytes(kind, s)
            for p in ("ours-fast", "ours-fast-1t"):
                b = medians.get("encode/%s/%s" % (s, p))
                if not b:
                    continue
                wall = n / 3 / 1e6 / (b["real_time"] / 1e3)
                cpu = n / 3 / 1e6 / (b["cpu_time"] / 1e3)
                if p == "ours-fast":
                    print("%-7s %-13s %7.0f MP/s wall  target >= %.0f %s" % (
                        s, p, wall, fast_targets[s], "ok" if wall >= fast_targets[s] else "MISS"))
                else:
                    print("%-7s %-13s %7.0f MP/s wall, %.0f MP/s of CPU time" % (s, p, wall, cpu))
        # File sizes against the former fast save (rows Up-filtered, ISA-L level 1): at
        # most 5% larger on screens; and at most the fastest published encoder's, which on
        # the issue's strips wrote 1.24x (screens) and 0.96x (photos) of the former's bytes.
        size_targets = {"screen": 1.05, "photo": 0.96}
        for kind, s in sets:
            if kind != "encode" or s not in size_targets:
                continue
            fast = medians.get("encode/%s/ours-fast" % s, {}).get("out_bytes")
            former = medians.get("encode/%s/isal-up" % s, {}).get("out_bytes")
            one = medians.get("encode/%s/ours-fast-1t" % s, {}).get("out_bytes")
            print("%-7s bytes fast/former %s (target <= %.2f)%s" % (
                s, mark(size_ratio(fast, former), size_targets[s]).strip(), size_targets[s],
                "" if one is None or one == fast else "; 1 and 2 threads differ: MISS"))
        print()
        print("Encode output bytes")
        print("%-7s %s %-12s%-12s" % ("set", "".join("%-13s" % p for p in ("ours", "ours-fast", "libpng")),
                                      "fast/ours", "ours/libpng"))
        for kind, s in sets:
            if kind != "encode":
                continue
            base = "encode/%s/" % s
            sizes = [medians.get(base + p, {}).get("out_bytes") for p in ("ours", "ours-fast", "libpng")]
            print("%-7s %s %s %s" % (s, "".join("%-13s" % ("%d" % x if x else "n/a") for x in sizes),
                                     plain(size_ratio(sizes[1], sizes[0])), plain(size_ratio(sizes[0], sizes[2]))))
    if any(kind == "sizes" for kind, _ in sets):
        print()
        print("Fast save of sprite sheets (RGBA with large clear areas), bytes against the default save's")
        for kind, s in sets:
            if kind != "sizes":
                continue
            fast = medians.get("sizes/%s/ours-fast-1t" % s, {}).get("out_bytes")
            default = medians.get("sizes/%s/ours" % s, {}).get("out_bytes")
            print("%-7s bytes fast/default %s (target <= 1.15)" % (s, mark(size_ratio(fast, default), 1.15).strip()))
    if heading and any(kind == "encode" for kind, _ in sets):
        fast_against_peer(medians, sets)
    for name, message in sorted(errors.items()):
        print("  %s: %s" % (name, message))


# The fastest published single-threaded AVX2 PNG encoder, not installable here: its times
# and our sizes over its as the issue measured them on this machine class (the strips
# and ten screenshots stacked), not measured in this run.
PEER_MS = {"screen": 25.6, "photo": 48.3, "ui": 17.0}
# The peer's file size follows from the issue's two size ratios of the fast save then:
# over the default save's and over the peer's. The default save's bytes have not changed
# since, so the peer's bytes are this run's default bytes x (then / default) / (then / peer).
ISSUE_FAST_OVER_DEFAULT = {"screen": 0.83, "photo": 0.89, "ui": 1.44}
ISSUE_FAST_OVER_PEER = {"screen": 0.79, "photo": 0.98, "ui": 0.39}


def peer_bytes(s, default):
    """The peer's file size derived from the issue's ratios and this run's default save."""
    if not default:
        return None
    return default * ISSUE_FAST_OVER_DEFAULT[s] / ISSUE_FAST_OVER_PEER[s]


def fast_against_peer(medians, sets):
    print()
    print("Fast save against the fastest single-threaded peer: the peer's times are the figures")
    print("measured elsewhere (the issue's, same machine class), ours measured in this run; 1 thread")
    print("and 2 threads on the cores the run was pinned to. The peer's bytes are derived from the")
    print("issue's figures: this run's default bytes x (fast/default) / (fast/peer) as the issue gave them")
    print("  %-7s %9s %9s %-12s %9s %-12s %-14s %12s %s" % ("set", "1t ms", "peer ms", "1t/peer", "2t ms", "1t/2t",
                                                          "fast/default", "peer bytes", "fast/peer bytes"))
    print("  %-7s %9s %9s %-12s %9s %-12s %-14s %12s %s" % ("target", "", "", "<= 1.00", "", ">= 1.80",
                                                          "<= 1.15 (ui)", "", "<= 1.00"))
    for kind, s in sets:
        if kind != "encode" or s not in PEER_MS:
            continue
        base = "encode/%s/" % s
        one = medians.get(base + "ours-fast-1t", {}).get("real_time")
        two = medians.get(base + "ours-fast", {}).get("real_time")
        fast = medians.get(base + "ours-fast", {}).get("out_bytes")
        default = medians.get(base + "ours", {}).get("out_bytes")
        scaling = one / two if one and two else None
        size = fast / default if fast and default else None
        peer = peer_bytes(s, default)
        print("  %-7s %9s %9.1f %-12s %9s %-12s %-14s %12s %s" % (
            s, "%.1f" % one if one else "n/a", PEER_MS[s], mark(one / PEER_MS[s] if one else None, 1.0),
            "%.1f" % two if two else "n/a",
            ("%5.2f %-5s" % (scaling, "ok" if scaling >= 1.8 else "MISS")) if scaling else "  n/a",
            mark(size, 1.15) if s == "ui" else plain_ratio(size), "{:,.0f}".format(peer) if peer else "n/a",
            mark(fast / peer if fast and peer else None, 1.0)))


def plain_ratio(r):
    return "%-11s" % ("%5.2f" % r if r else "  n/a")


def small_tables(data):
    """The small save against zopflipng (Debian's, default settings), side by side."""
    print()
    print("Small save (pngtool copy --small) against zopflipng, default settings, one file after the")
    print("other; image data = IDAT bytes (zopflipng drops the other chunks); wall seconds")
    if "loadavg" in data:
        print("load average before and after: %s" % " / ".join(
            " ".join("%.2f" % x for x in la) for la in data["loadavg"]))
    print("  %-13s %5s %10s %10s %10s %-12s %8s %8s %-12s %s" % (
        "set", "files", "input", "ours", "zopflipng", "ours/zop", "ours s", "zop s", "time ratio", "checks"))
    for name, s in data.get("sets", {}).items():
        size = s["ours"] / s["zopflipng"] if s["zopflipng"] else None
        time_ratio = s["ours_s"] / s["zopflipng_s"] if s["zopflipng_s"] else None
        # The small save takes under a quarter of zopflipng's time, on the small files and
        # on each strip.
        time_cell = mark(time_ratio, 0.25, True)
        checks = "%d above input %s; %d above zopflipng; pixels %s" % (
            s["above_input"], "ok" if s["above_input"] == 0 else "MISS", s["above_zopflipng"],
            "same ok" if not s["mismatch"] else "MISS (%s)" % ", ".join(s["mismatch"][:3]))
        print("  %-13s %5d %10d %10d %10d %-12s %8.2f %8.2f %-12s %s" % (
            name, s["files"], s["input"], s["ours"], s["zopflipng"], mark(size, 1.0), s["ours_s"],
            s["zopflipng_s"], time_cell, checks))


def join_tables(data):
    print()
    print("Join (median of %d runs; wall and CPU seconds, peak resident MiB; ratio = pngtool / other, %s)"
          % (data.get("runs", 0), "CPU" if CLOCK["join"] == "cpu_median" else "wall"))
    if "loadavg" in data:
        print("load average before and after: %s" % " / ".join(
            " ".join("%.2f" % x for x in la) for la in data["loadavg"]))
    # Default pngtool over the other tool: (limit, strict).
    targets = {"floor": (1.10, False), "imagemagick": (1.0, True), "vips": (1.0, True), "pillow": (1.0, True)}
    # pngtool --fast over the other tool.
    fast_targets = {"vips": 0.35, "pngtool": 0.40}
    labels = {"pngtool-fast": "pngtool --fast", "pngtool-small": "pngtool --small", "optipng-o2": "optipng -o2"}
    for name, s in data.get("sets", {}).items():
        print()
        print("%s: %d inputs of %dx%d%s, %.1f MB of files; strip store %.1f MiB" % (
            name, s["inputs"], s["width"], s["height"], " (%s)" % s["layout"] if "layout" in s else "",
            s["input_bytes"] / MB, s["strip_store_bytes"] / MIB))
        print("  %-16s %8s %8s %9s %10s  %-12s%-12s%s" % ("tool", "wall s", "cpu s", "peak MiB", "out MB",
                                                        "pngtool/it", "fast/it", "check"))
        tools = s["tools"]

        def timed(tool):
            return tools.get(tool, {}).get(CLOCK["join"])

        def out_bytes(tool):
            return tools.get(tool, {}).get("out_bytes") if "wall_median" in tools.get(tool, {}) else None

        ours, fast = timed("pngtool"), timed("pngtool-fast")
        for tool, e in tools.items():
            label = labels.get(tool, tool)
            if "wall_median" not in e:
                print("  %-16s %s" % (label, e.get("check", "no run")))
                continue
            theirs = e[CLOCK["join"]]
            r = f = ""
            if not tool.startswith("pngtool") and ours:
                limit, strict = targets.get(tool, (None, False))
                r = mark(ours / theirs, limit, strict) if limit else "%5.2f" % (ours / theirs)
            if tool != "pngtool-fast" and fast:
                limit = fast_targets.get(tool)
                f = mark(fast / theirs, limit) if limit else "%5.2f" % (fast / theirs)
            print("  %-16s %8.2f %8.2f %9.1f %10.2f  %-12s%-12s%s" % (
                label, e["wall_median"], e["cpu_median"], e["rss_max_bytes"] / MIB, e.get("out_bytes", 0) / MB,
                r, f, e.get("check", "")))
        target = s["rss_target_bytes"]
        peak = tools.get("pngtool", {}).get("rss_max_bytes")
        print("  memory target for pngtool: strip x 1.1 + largest input store %.1f MiB + 32 MiB = %.1f MiB; "
              "pngtool peak %s" % (s["largest_input_store_bytes"] / MIB, target / MIB,
                                   "%.1f MiB %s" % (peak / MIB, "ok" if peak <= target else "MISS")
                                   if peak else "n/a"))
        default_size = out_bytes("pngtool")
        if "pngtool-fast" in tools:
            e = tools["pngtool-fast"]
            size = out_bytes("pngtool-fast")
            same = "wall_median" in e and e.get("check", "").startswith("same pixels")
            print("  pngtool --fast: out size / default join %s; pixels %s" % (
                mark(size / default_size if size and default_size else None, 1.10).strip(),
                "same as floor ok" if same else "MISS (%s)" % e.get("check", "no run")))
        size = out_bytes("pngtool-small")
        if size:  # a skipped --small says so in its row
            print("  pngtool --small: out size / %s" % ", / ".join(
                "%s %s" % (labels.get(t, t), "%.3f" % (size / out_bytes(t)) if out_bytes(t) else "n/a")
                for t in ("imagemagick", "optipng-o2", "pillow", "pngtool")))
            peers = [out_bytes(t) for t in ("imagemagick", "optipng-o2") if out_bytes(t)]
            small_time, optipng_time = timed("pngtool-small"), timed("optipng-o2")
            print("  pngtool --small: out size / the smaller of imagemagick and optipng -o2 %s; "
                  "time / optipng -o2 %s" % (
                      mark(size / min(peers) if peers else None, 0.95).strip(),
                      mark(small_time / optipng_time if small_time and optipng_time else None, 1.0, True).strip()))


def stream_targets(data):
    """The joins streamed band by band: memory and time beside vips and the floor."""
    sets = data.get("sets", {})
    rows = []

    def tool(set_name, name):
        return sets.get(set_name, {}).get("tools", {}).get(name, {})

    def ratio(set_name, key, a, b):
        x, y = tool(set_name, a).get(key), tool(set_name, b).get(key)
        return x / y if x and y else None

    for name in ("screen", "photo"):
        rows.append((name, "peak RSS / vips", ratio(name, "rss_max_bytes", "pngtool", "vips"), 0.5))
        rows.append((name, "time / floor", ratio(name, CLOCK["join"], "pngtool", "floor"), 1.0))
        rows.append((name, "time / vips", ratio(name, CLOCK["join"], "pngtool", "vips"), 1.0))
    rows.append(("stacked", "peak RSS / vips", ratio("stacked", "rss_max_bytes", "pngtool", "vips"), 0.6))
    rows.append(("stacked", "time / vips", ratio("stacked", CLOCK["join"], "pngtool", "vips"), 0.9))
    peak = tool("wide", "pngtool").get("rss_max_bytes")
    rows.append(("wide", "peak RSS MiB", peak / MIB if peak else None, 64.0))
    if not any(r[2] is not None for r in rows):
        return
    print()
    print("Streamed joins (%s time): pngtool against the targets" % ("CPU" if CLOCK["join"] == "cpu_median" else "wall"))
    print("  %-8s %-16s %-8s %s" % ("set", "measure", "target", "value"))
    for set_name, measure, value, limit in rows:
        print("  %-8s %-16s <= %-5g %s" % (set_name, measure, limit, mark(value, limit)))
    wide = tool("wide", "pngtool")
    if wide:
        same = "same bytes as floor" in wide.get("check", "")
        print("  %-8s %-16s %-8s %s" % ("wide", "bytes", "= floor", "ok" if same else "MISS (%s)" % wide.get("check")))


def pack_tables(data):
    sets = data.get("pack") or {}
    if not sets:
        return
    print()
    print("Pack (median of %d runs; page area = pixels of all pages, fill = input pixels / page area;"
          " ratio = pngtool pack / other, %s)" % (data.get("runs", 0), "CPU" if CLOCK["join"] == "cpu_median" else "wall"))
    for name, s in sets.items():
        print()
        print("%s: %d inputs, %.2f Mpx, %.1f MB of files" % (name, s["inputs"], s["input_area"] / 1e6,
                                                             s["input_bytes"] / MB))
        print("  %-16s %8s %8s %9s %6s %9s %6s  %-10s%-10s%s" % ("tool", "wall s", "cpu s", "peak MiB", "pages",
                                                             "area Mpx", "fill", "time", "area", "check"))
        tools = s["tools"]
        ours = tools.get("pngtool pack", {})
        for tool, e in tools.items():
            if "wall_median" not in e:
                print("  %-16s %s" % (tool, e.get("check", "no run")))
                continue
            t = a = ""
            if tool != "pngtool pack" and "wall_median" in ours:
                t = "%5.2f" % (ours[CLOCK["join"]] / e[CLOCK["join"]])
                a = "%5.2f" % (ours["page_area"] / e["page_area"])
            print("  %-16s %8.2f %8.2f %9.1f %6d %9.2f %5.0f%%  %-10s%-10s%s" % (
                tool, e["wall_median"], e["cpu_median"], e["rss_max_bytes"] / MIB, e["pages"],
                e["page_area"] / 1e6, 100.0 * s["input_area"] / e["page_area"], t, a, e.get("check", "")))


def pixel_art_table(data):
    s = data.get("pixel_art") or {}
    if not s.get("tools"):
        return
    print()
    print("Pixel-art sheet: %d sprites packed by pngtool pack onto %dx%d, default page %.1f KB"
          " (median of %d runs, wall seconds)" % (s["inputs"], s["width"], s["height"], s["default_bytes"] / 1e3,
                                                  data.get("runs", 0)))
    print("  %-22s %8s %8s %9s %10s  %s" % ("tool", "wall s", "cpu s", "peak MiB", "out KB", "check"))
    tools = s["tools"]
    for tool, e in tools.items():
        if "wall_median" not in e:
            print("  %-22s %s" % (tool, e.get("check", "no run")))
            continue
        print("  %-22s %8.2f %8.2f %9.1f %10.1f  %s" % (tool, e["wall_median"], e["cpu_median"],
                                                      e["rss_max_bytes"] / MIB, e["out_bytes"] / 1e3, e["check"]))
    small = tools.get("pngtool pack --small", {}).get("out_bytes")
    magick = tools.get("imagemagick", {}).get("out_bytes")
    optipng = tools.get("optipng -o2", {}).get("out_bytes")
    print("  pngtool pack --small: out size / imagemagick %s; / optipng -o2 %s" % (
        mark(small / magick if small and magick else None, 0.90).strip(),
        "%.3f" % (small / optipng) if small and optipng else "n/a"))


def read_table(reads):
    """Peak resident memory of whole reads of one strip, against its RGB bytes."""
    if not reads:
        return
    rgb = next((r["pixel_bytes"] for r in reads if r["format"] == "rgb8"), None)
    print()
    print("Read of a 1920x32400 RGB strip into memory (peak resident MiB, one read a process; "
          "ratio = peak / the strip's RGB bytes)")
    print("  %-8s %-6s %10s %10s %8s" % ("reader", "format", "pixels MiB", "peak MiB", "ratio"))
    for r in reads:
        ratio = r["peak_bytes"] / rgb if rgb else None
        target = "  target 1.15: %s" % mark(ratio, 1.15).strip() if r["reader"] == "ours" and r["format"] == "rgb8" else ""
        print("  %-8s %-6s %10.1f %10.1f %8.3f%s" % (r["reader"], r["format"], r["pixel_bytes"] / MIB,
                                                   r["peak_bytes"] / MIB, ratio or 0, target))


def main():
    args = sys.argv[1:]
    if args and args[0] == "--cpu":
        CLOCK.update(codec="cpu_time", join="cpu_median")
        args = args[1:]
    usage = "usage: report.py [--cpu] CODEC_JSON [JOIN_JSON] [--strips STRIPS_JSON] [--small SMALL_JSON] [--read READ_JSON]"
    named = {}
    for option in ("--strips", "--small", "--read"):
        if option in args:
            at = args.index(option)
            if at + 1 >= len(args):
                sys.exit(usage)
            named[option] = args[at + 1]
            del args[at:at + 2]
    strips = named.get("--strips")
    if not args:
        sys.exit(usage)
    with open(args[0]) as f:
        codec_tables(json.load(f))
    if len(args) > 1:
        with open(args[1]) as f:
            data = json.load(f)
        join_tables(data)
        stream_targets(data)
        pack_tables(data)
        pixel_art_table(data)
    if strips:
        with open(strips) as f:
            codec_tables(json.load(f), "Encode of the strips: each set's first 12 images joined side by side "
                                       "(23040x1080), as the join saves them; ui: ten screenshots stacked "
                                       "(1920x10800)")
    if "--small" in named:
        with open(named["--small"]) as f:
            small_tables(json.load(f))
    if "--read" in named:
        with open(named["--read"]) as f:
            read_table(json.load(f))


if __name__ == "__main__":
    main()
