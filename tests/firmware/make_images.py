#!/usr/bin/env python3
"""Writes a build-input folder holding a generated PCB02 image and its two
tables, and no L072 image, for the test of the embedding.

usage: make_images.py <folder>
"""
import binascii
import os
import sys
import zlib

PAGE = 1024
PAGES = 21


def image_byte(i):
    # The embed test computes the same bytes.
    return (i * 193 + (i >> 10) * 7 + 0x3C) & 0xFF


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for stale in ("l072.bin", "l072_crc32.txt"):
        if os.path.exists(os.path.join(folder, stale)):
            os.remove(os.path.join(folder, stale))
    image = bytes(image_byte(i) for i in range(PAGE * PAGES))
    pages = [image[k * PAGE:(k + 1) * PAGE] for k in range(PAGES)]
    with open(os.path.join(folder, "pcb02.bin"), "wb") as f:
        f.write(image)
    with open(os.path.join(folder, "pcb02_crc16.txt"), "w") as f:
        f.write("# page checks under BOOT_SFC_V2_400\n\n")
        f.writelines(f"{binascii.crc_hqx(p, 0):04x}\n" for p in pages)
    with open(os.path.join(folder, "pcb02_crc32.txt"), "w") as f:
        f.writelines(f"0x{zlib.crc32(p):08X}\n" for p in pages)


if __name__ == "__main__":
    main()
