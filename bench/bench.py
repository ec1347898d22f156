"""Times the tools against peers doing the same job, interleaved (A B A B ...) so that the
machine's drift falls on every command alike; prints medians, ratios and peak memory."""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

HEXMERGE = "/usr/share/python3-intelhex/hexmerge.py"
BIN2HEX = "/usr/share/python3-intelhex/bin2hex.py"


def record(address, data, rtype=0):
    b = [len(data), address >> 8 & 0xFF, address & 0xFF, rtype] + list(data)
    return ":" + "".join("%02X" % x for x in b) + "%02X" % (-sum(b) & 0xFF) + "\r\n"


def hex_text(address, data, size=16):
    lines = [record((address + i) & 0xFFFF, data[i:i + size]) for i in range(0, len(data), size)]
    return "".join(lines)


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


def make_workloads(work, big_mb):
    rng = random.Random(20261222)
    os.makedirs(work, exist_ok=True)
    parts = []
    for n in range(8):
        data = bytes(rng.randrange(0, 255) for _ in range(8192))
        path = os.path.join(work, "part%d.hex" % n)
        write(path, hex_text(n * 8192, data) + ":00000001FF\r\n")
        parts.append(path)
    full = os.path.join(work, "full.hex")
    write(full, hex_text(0, bytes(rng.randrange(0, 255) for _ in range(65536))) + ":00000001FF\r\n")
    big = os.path.join(work, "big.hex")
    block = hex_text(0, b"\xff" * 65536).encode()
    want = big_mb * 1000 * 1000
    if not os.path.exists(big) or os.path.getsize(big) != (want // len(block)) * len(block) + 13:
        with open(big, "wb") as f:
            for _ in range(want // len(block)):
                f.write(block)
            f.write(b":00000001FF\r\n")
    text = os.path.join(work, "text.txt")
    lines = []
    size = 0
    while size < 60 * 1024 - 200:
        line = "".join(chr(rng.randrange(32, 127)) for _ in range(rng.randrange(0, 120)))
        if line.startswith("#"):
            line = " " + line
        lines.append(line)
        size += len(line) + 2
    write(text, "\r\n".join(lines) + "\r\n")
    # The bytes the text tool stores, for the peers that convert binary data.
    with open(os.path.join(work, "text.bin"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode() + b"\0")
    return parts, full, big, text


def run_once(cmd, cwd):
    """Runs an argument list; a last item of the form ('>', path) sends standard output to
    path. Returns the seconds taken and the exit status."""
    stdout = subprocess.DEVNULL
    if cmd and isinstance(cmd[-1], tuple):
        stdout = open(cmd[-1][1], "wb")
        cmd = cmd[:-1]
    start = time.perf_counter()
    status = subprocess.call(cmd, cwd=cwd, stdout=stdout, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if stdout is not subprocess.DEVNULL:
        stdout.close()
    return seconds, status


def peak_kb(cmd, cwd):
    """Maximum resident size of one run, from GNU time (a run of its own, not timed)."""
    stdout = subprocess.DEVNULL
    if isinstance(cmd[-1], tuple):
        stdout = open(cmd[-1][1], "wb")
        cmd = cmd[:-1]
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd, stdout=stdout,
                          stderr=subprocess.PIPE, text=True)
    if stdout is not subprocess.DEVNULL:
        stdout.close()
    return int(proc.stderr.strip().splitlines()[-1])


def compare(title, commands, rounds, cwd, mb=None):
    print("\n== %s (%d rounds, interleaved)" % (title, rounds))
    times = {name: [] for name, _ in commands}
    failed = set()
    for _ in range(rounds):
        for name, cmd in commands:
            if name in failed:
                continue
            seconds, status = run_once(cmd, cwd)
            if status != 0:
                failed.add(name)
                continue
            times[name].append(seconds)
    peak = {name: peak_kb(cmd, cwd) for name, cmd in commands if name not in failed}
    medians = {n: statistics.median(t) for n, t in times.items() if t and n not in failed}
    base = medians.get("cat")
    print("%-12s %12s %10s %10s %10s" % ("command", "median ms", "x cat", "MB/s", "peak KB"))
    for name, _ in commands:
        if name in failed:
            print("%-12s %12s" % (name, "failed"))
            continue
        m = medians[name]
        ratio = "%.2f" % (m / base) if base else "-"
        rate = "%.0f" % (mb / m) if mb else "-"
        print("%-12s %12.2f %10s %10s %10d" % (name, m * 1000, ratio, rate, peak[name]))
    return medians


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    rounds = 10 if args.quick else 40
    big_rounds = 2 if args.quick else 5
    big_mb = 20 if args.quick else 200
    hexjoin = os.path.join(args.tools, "hexjoin")
    hexscribe = os.path.join(args.tools, "hexscribe")
    work = args.work
    parts, full, big, text = make_workloads(work, big_mb)
    out = os.path.join(work, "out")
    fill = ["-fill", "0xFF", "0x0000", "0x10000", "-o", out, "-Intel", "-obs=16",
            "-address-length=2", "-crlf", "-Output_Block_Packing", "-disable=exec-start-address"]
    srec_inputs = ["("] + [x for p in parts for x in (p, "-Intel")] + [")"]
    py = "/usr/bin/python3"

    compare("8 files into one 64 KB image", [
        ("hexjoin", [hexjoin, out] + parts),
        ("srec_cat", ["srec_cat"] + srec_inputs + fill),
        ("hexmerge.py", [py, HEXMERGE, "-o", out] + parts),
        ("cat", ["cat"] + parts + [(">", out)]),
    ], rounds, work)

    compare("one full 64 KB image", [
        ("hexjoin", [hexjoin, out, full]),
        ("srec_cat", ["srec_cat", full, "-Intel"] + fill),
        ("hexmerge.py", [py, HEXMERGE, "-o", out, full]),
        ("objcopy", ["objcopy", "-I", "ihex", "-O", "binary", full, out]),
        ("cat", ["cat", full, (">", out)]),
    ], rounds, work)

    mb = os.path.getsize(big) / 1e6
    compare("%.0f MB of 0xFF records over the same addresses" % mb, [
        ("hexjoin", [hexjoin, out, big]),
        ("srec_cat", ["srec_cat", "-redundant-bytes=ignore", big, "-Intel"] + fill),
        ("objcopy", ["objcopy", "-I", "ihex", "-O", "binary", big, out]),
        ("cat", ["cat", big, (">", out)]),
    ], big_rounds, work, mb)

    if os.path.exists(hexscribe):
        tbin = os.path.join(work, "text.bin")
        compare("60 KB text into HEX at 0x0100", [
            ("hexscribe", [hexscribe, "-a0x100", text, out]),
            ("srec_cat", ["srec_cat", tbin, "-binary", "-offset", "0x100", "-o", out, "-Intel",
                          "-obs=16", "-address-length=2", "-crlf"]),
            ("objcopy", ["objcopy", "-I", "binary", "-O", "ihex", tbin, out]),
            ("bin2hex.py", [py, BIN2HEX, "--offset=0x100", tbin, out]),
            ("cat", ["cat", text, (">", out)]),
        ], rounds, work)


if __name__ == "__main__":
    main()
