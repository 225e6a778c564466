#!/usr/bin/env python3
"""The title generator: malformed rows stop the build with the file and line;
texts become UTF-16 literals that read back as written."""
import os
import subprocess
import sys
import tempfile

GEN = os.path.join(sys.argv[1], "tools", "gen_sfc_titles.py")
GOOD = "T\t\t0\t0\t1\t0x1\t0\n"

failures = []


def run(text):
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "t.tsv"), os.path.join(d, "t.cpp")
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        r = subprocess.run([sys.executable, GEN, src, dst], capture_output=True, text=True)
        out = open(dst, encoding="utf-8").read() if os.path.exists(dst) else None
        return r.returncode, r.stderr, out


def expect_refused(name, text, line, why):
    rc, err, out = run(text)
    if rc == 0 or f"t.tsv:{line}:" not in err or why not in err or out is not None:
        failures.append(f"{name}: rc={rc} err={err!r}")


expect_refused("six fields", "# c\nT\t\t0\t0\t1\t0x1\n", 2, "6 fields")
expect_refused("eight fields", GOOD + "T\t\t0\t0\t1\t0x1\t0\tx\n", 2, "8 fields")
expect_refused("mapping 4", "T\t\t0\t0\t4\t0x1\t0\n", 1, "mmc_type 4")
expect_refused("key above 32 bits", "T\t\t0\t0\t1\t0x100000000\t0\n", 1, "out of range")
expect_refused("negative size", "T\t\t-1\t0\t1\t0x1\t0\n", 1, "out of range")
expect_refused("not a number", "T\t\t12k\t0\t1\t0x1\t0\n", 1, "12k")
expect_refused("empty title", "\t\t0\t0\t1\t0x1\t0\n", 1, "empty title")
expect_refused("control character", "A\x01B\t\t0\t0\t1\t0x1\t0\n", 1, "control character")

rc, err, out = run("# only comments\n\n")
if rc == 0:
    failures.append("a file without rows was accepted")

rc, err, out = run('Say "hi" \\ ??= é 𝄞\tカ\t0x20000\t2048\t3\t0xDEADBEEF\t0x4404\n')
want = ('{u"Say \\"hi\\" \\\\ \\?\\?= \\u00E9 \\U0001D11E", u"\\u30AB", 131072u, 2048u, 3u, '
        '0xDEADBEEFu, 0x4404u},')
if rc != 0 or out is None or want not in out:
    failures.append(f"literal: rc={rc} err={err!r} out={out!r}")

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
