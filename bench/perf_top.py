#!/usr/bin/python3
"""Where the time goes below one function: perf script | perf_top.py ROOT_REGEX [N]

Reads `perf script -F comm,tid,period,ip,sym,dso` of a recording made with call
graphs, keeps the samples whose call chain passes through a frame matching ROOT_REGEX,
and prints the share of those samples per leaf function (self) and per function on
the chain below the root (inclusive). Frames without a symbol (zlib ships stripped)
are grouped per library as "[internal]".
"""
import collections
import re
import sys


def frames_of(block):
    frames = []
    for line in block[1:]:
        m = re.match(r"\s*[0-9a-f]+ (.*) \((.*)\)$", line)
        if not m:
            continue
        sym, dso = m.group(1), m.group(2).rsplit("/", 1)[-1]
        sym = re.sub(r"\+0x[0-9a-f]+$", "", sym)
        if sym == "[unknown]" or re.fullmatch(r"[0-9a-fx]+", sym):
            sym = "[internal]"
        frames.append((sym, dso))
    return frames


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = re.compile(sys.argv[1])
    top = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    total = 0
    self_count = collections.Counter()
    inclusive = collections.Counter()
    block = []
    for line in list(sys.stdin) + [""]:
        if line.strip():
            block.append(line.rstrip("\n"))
            continue
        if not block:
            continue
        frames = frames_of(block)
        block = []
        depth = next((i for i, (sym, _) in enumerate(frames) if root.search(sym)), None)
        if depth is None:
            continue
        total += 1
        self_count[frames[0]] += 1
        for frame in set(frames[: depth + 1]):
            inclusive[frame] += 1
    if total == 0:
        sys.exit("no sample below %s" % sys.argv[1])
    print("%d samples below /%s/" % (total, sys.argv[1]))
    by_library = collections.Counter()
    for (sym, dso), n in self_count.items():
        by_library[dso] += n
    print("  by library: " + ", ".join("%s %.1f%%" % (dso, 100.0 * n / total)
                                      for dso, n in by_library.most_common(6)))
    print("  self   function (library)")
    for (sym, dso), n in self_count.most_common(top):
        print("%6.1f%%  %s (%s)" % (100.0 * n / total, sym[:110], dso))
    print("  incl.  function (library)")
    for (sym, dso), n in inclusive.most_common(top):
        print("%6.1f%%  %s (%s)" % (100.0 * n / total, sym[:110], dso))


if __name__ == "__main__":
    main()
