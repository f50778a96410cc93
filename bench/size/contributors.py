#!/usr/bin/env python3
"""Where the bytes of QuarndelPro.exe come from, read from the linker's map (-Wl,-Map).

    contributors.py QuarndelPro.map [rows]

Sums every input section placed in a section of the file (.bss takes no room in it and is left
out) by where it came from: each of the program's own objects by its source name, each library of
the toolchain as a whole, then the largest members of those libraries; the resources and the
import tables last. Prints Markdown tables of the largest ones (rows each, default 15)."""

import collections
import os
import re
import sys

IN_FILE = {".text", ".data", ".rdata", ".pdata", ".xdata", ".idata", ".CRT", ".tls", ".rsrc"}
OWN_ARCHIVES = {"libqp_core.a", "libqp_win.a"}
# "Linker script and memory map" lists, under each output section (a line starting with its
# name), the input sections placed in it: " .text  0x0000000140001000  0x530 /path/lib.a(m.o)".
# A long input section name stands alone on one line, its address, size and file on the next.
OUTPUT_SECTION = re.compile(r"^(\.\S+|/DISCARD/)(\s|$)")
NAME_ALONE = re.compile(r"^ ([.\w$]\S*)$")
PLACED = re.compile(r"^ ([.\w$]\S*)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")


def origin(section, path):
    """(kind, name, member) of an input section; kind is own, toolchain or other."""
    match = re.match(r"^(.*)\((.*)\)$", path)
    archive, member = (match.group(1), match.group(2)) if match else (path, "")
    base = os.path.basename(archive)
    if base in OWN_ARCHIVES or (not match and base.endswith(".obj")):
        return "own", (member or base).removesuffix(".obj"), ""
    if base.endswith(".res"):
        return "other", "resources (icon, version record, manifest)", ""
    if section == ".idata":
        return "other", "import tables", ""
    return "toolchain", base, member


def read(map_path):
    """Bytes by origin name, the kind of each name, bytes by toolchain library member."""
    sizes = collections.Counter()
    kinds = {}
    members = collections.Counter()
    started = False
    section = None
    named = False
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not started:
                started = line.startswith("Linker script and memory map")
                continue
            output = OUTPUT_SECTION.match(line)
            if output:
                section = output.group(1)
                continue
            if section not in IN_FILE:
                continue
            if NAME_ALONE.match(line):
                named = True
                continue
            placed = PLACED.match(line)
            if placed and (placed.group(1) or named):
                kind, name, member = origin(section, placed.group(3).strip())
                size = int(placed.group(2), 16)
                sizes[name] += size
                kinds[name] = kind
                if member:
                    members[f"{name}({member})"] += size
            named = False
    return sizes, kinds, members


def table(title, counter, rows):
    print(f"| {title} | bytes | KiB |")
    print("|---|---:|---:|")
    for name, size in counter.most_common(rows):
        print(f"| {name} | {size} | {size / 1024:.1f} |")
    print()


def main():
    sizes, kinds, members = read(sys.argv[1])
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 15

    def of_kind(kind):
        return collections.Counter({n: s for n, s in sizes.items() if kinds[n] == kind})

    own, toolchain = of_kind("own"), of_kind("toolchain")
    print(f"The program's own objects: {sum(own.values())} bytes; the toolchain's libraries: "
          f"{sum(toolchain.values())} bytes (code, data and unwind tables; .bss takes no room).")
    print()
    table("own object", own, rows)
    table("toolchain library", toolchain, rows)
    table("largest toolchain members", members, rows)
    table("other", of_kind("other"), rows)


if __name__ == "__main__":
    main()
