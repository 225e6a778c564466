#!/usr/bin/env python3
"""Embeds the firmware images of a folder and their page-check tables as the
C++ values firmware_pcb02 and firmware_l072. An image that is not in the
folder is left out (its value holds null pointers); an image without its
tables, a table without its image, or a file of the wrong size stops the build.

usage: gen_firmware.py <folder> <out.cpp>

Files (see systems/sfc/firmware/README.md):
  pcb02.bin        21504 bytes    pcb02_crc16.txt  pcb02_crc32.txt
  l072.bin         21504 bytes    l072_crc32.txt
A table holds 21 values, one a line, hexadecimal (an optional 0x); blank
lines and lines starting with '#' are skipped.
"""
import os
import sys

IMAGE_SIZE = 21504
PAGES = 21

IMAGES = (
    # (name, tables: (suffix, bits))
    ("pcb02", (("crc16", 16), ("crc32", 32))),
    ("l072", (("crc32", 32),)),
)


def fail(why):
    sys.exit(f"gen_firmware.py: {why}")


def read_table(path, bits):
    values = []
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            try:
                value = int(line, 16)
            except ValueError:
                fail(f"{path}:{lineno}: not a hexadecimal value: {line!r}")
            if not 0 <= value < (1 << bits):
                fail(f"{path}:{lineno}: {line} does not fit {bits} bits")
            values.append(value)
    if len(values) != PAGES:
        fail(f"{path}: {len(values)} values, a table has one per page ({PAGES})")
    return values


def c_array(decl, values, fmt, per_line):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt.format(v) for v in values[i:i + per_line]) + ",")
    return decl + " = {\n" + "\n".join(lines) + "\n};\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, out = sys.argv[1], sys.argv[2]
    parts = ['#include "systems/sfc/sfc_firmware.h"\n', "\n", "namespace {\n\n"]
    values = []
    for name, tables in IMAGES:
        image_path = os.path.join(folder, name + ".bin")
        table_paths = {suffix: os.path.join(folder, f"{name}_{suffix}.txt") for suffix, _ in tables}
        present = [p for p in table_paths.values() if os.path.exists(p)]
        if not os.path.exists(image_path):
            if present:
                fail(f"{', '.join(present)} without {image_path}")
            values.append((name, "{nullptr, nullptr, nullptr}"))
            continue
        missing = [p for p in table_paths.values() if not os.path.exists(p)]
        if missing:
            fail(f"{image_path} without {', '.join(missing)}")
        with open(image_path, "rb") as f:
            image = f.read()
        if len(image) != IMAGE_SIZE:
            fail(f"{image_path}: {len(image)} bytes, an image is {IMAGE_SIZE}")
        # Writable: a page is combined with the device id in place while it is sent.
        parts.append(c_array(f"std::uint8_t {name}_image[{IMAGE_SIZE}]", image, "0x{:02x}", 16))
        refs = {}
        for suffix, bits in tables:
            table = read_table(table_paths[suffix], bits)
            ctype = "std::uint16_t" if bits == 16 else "std::uint32_t"
            fmt = "0x{:04x}" if bits == 16 else "0x{:08x}u"
            parts.append(c_array(f"const {ctype} {name}_{suffix}[{PAGES}]", table, fmt, 8))
            refs[suffix] = f"{name}_{suffix}"
        values.append((name, "{%s_image, %s, %s}" % (name, refs.get("crc16", "nullptr"), refs.get("crc32", "nullptr"))))
    parts.append("\n}  // namespace\n\n")
    for name, init in values:
        parts.append(f"FirmwareImage firmware_{name} = {init};\n")
    text = "".join(parts)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
