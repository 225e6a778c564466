#!/usr/bin/env python3
"""The icon generator remakes the committed images byte for byte, and the
resource file lists exactly the images it draws."""
import os
import re
import subprocess
import sys
import tempfile

ROOT = sys.argv[1]
IMAGES = os.path.join(ROOT, "images")
WANT = {"dump", "fc", "gb", "gba", "gg", "md", "msx", "n64", "nes", "ngp", "pce", "sfc", "sms", "wsc"}

failures = []
with tempfile.TemporaryDirectory() as out:
    r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_icons.py"), out],
                       capture_output=True, text=True)
    if r.returncode != 0:
        failures.append(f"generator failed: {r.stderr}")
    drawn = {f[:-4] for f in os.listdir(out) if f.endswith(".png")}
    if drawn != WANT:
        failures.append(f"drawn {sorted(drawn)}")
    for name in sorted(drawn & WANT):
        with open(os.path.join(out, name + ".png"), "rb") as a, open(os.path.join(IMAGES, name + ".png"), "rb") as b:
            if a.read() != b.read():
                failures.append(f"images/{name}.png differs from what the generator draws")

with open(os.path.join(IMAGES, "images.qrc"), encoding="utf-8") as f:
    qrc = f.read()
listed = re.findall(r"<file>([^<]+)</file>", qrc)
if sorted(listed) != sorted(n + ".png" for n in WANT) or len(listed) != len(set(listed)):
    failures.append(f"images.qrc lists {listed}")
if 'prefix="/images"' not in qrc:
    failures.append("images.qrc is not under the /images prefix")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
