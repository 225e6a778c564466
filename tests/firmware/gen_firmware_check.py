#!/usr/bin/env python3
"""Runs the firmware generator on folders it must refuse and on the two it
must accept, and checks what it does.

usage: gen_firmware_check.py <gen_firmware.py>
"""
import os
import subprocess
import sys
import tempfile

GEN = sys.argv[1]
IMAGE = bytes(range(256)) * 84  # 21504 bytes
TABLE16 = "".join(f"{k:04x}\n" for k in range(21))
TABLE32 = "".join(f"{k:08x}\n" for k in range(21))

failures = []


def run(files):
    with tempfile.TemporaryDirectory() as folder:
        for name, content in files.items():
            mode = "wb" if isinstance(content, bytes) else "w"
            with open(os.path.join(folder, name), mode) as f:
                f.write(content)
        out = os.path.join(folder, "out.cpp")
        r = subprocess.run([sys.executable, GEN, folder, out], capture_output=True, text=True)
        text = open(out).read() if os.path.exists(out) else None
        return r.returncode, r.stderr, text


def refuse(name, files, why):
    code, err, text = run(files)
    if code == 0 or why not in err or text is not None:
        failures.append(f"{name}: exit {code}, stderr {err!r}, output written: {text is not None}")


def accept(name, files, expect_pcb02, expect_l072):
    code, err, text = run(files)
    if code != 0:
        failures.append(f"{name}: refused: {err!r}")
        return
    pcb02_in = "firmware_pcb02 = {pcb02_image, pcb02_crc16, pcb02_crc32};" in text
    l072_in = "firmware_l072 = {l072_image, nullptr, l072_crc32};" in text
    if pcb02_in != expect_pcb02 or l072_in != expect_l072:
        failures.append(f"{name}: pcb02 embedded {pcb02_in}, l072 embedded {l072_in}")


pcb02 = {"pcb02.bin": IMAGE, "pcb02_crc16.txt": TABLE16, "pcb02_crc32.txt": TABLE32}
l072 = {"l072.bin": IMAGE, "l072_crc32.txt": TABLE32}

accept("empty folder", {"README.md": "nothing\n"}, False, False)
accept("both images", {**pcb02, **l072}, True, True)
accept("l072 only", l072, False, True)
refuse("image without tables", {"l072.bin": IMAGE}, "without")
refuse("image without one of its tables", {"pcb02.bin": IMAGE, "pcb02_crc32.txt": TABLE32}, "pcb02_crc16.txt")
refuse("table without image", {"pcb02_crc16.txt": TABLE16, "pcb02_crc32.txt": TABLE32}, "without")
refuse("short image", {**l072, "l072.bin": IMAGE[:-1]}, "21503 bytes")
refuse("long image", {**l072, "l072.bin": IMAGE + b"\0"}, "21505 bytes")
refuse("short table", {**l072, "l072_crc32.txt": "".join(TABLE32.splitlines(True)[:20])}, "20 values")
refuse("long table", {**l072, "l072_crc32.txt": TABLE32 + "0\n"}, "22 values")
refuse("crc16 over 16 bits", {**pcb02, "pcb02_crc16.txt": "10000\n" + "".join(TABLE16.splitlines(True)[1:])}, "16 bits")
refuse("not hexadecimal", {**l072, "l072_crc32.txt": "xyz\n" + "".join(TABLE32.splitlines(True)[1:])}, "not a hexadecimal")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
