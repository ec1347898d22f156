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


def hex_files(rng, folder, name, count, size):
    """count HEX files of size random bytes each, one after the other from address 0; name
    is formatted with the file's number."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for n in range(count):
        data = bytes(rng.randrange(0, 255) for _ in range(size))
        path = os.path.join(folder, name.format(n))
        write(path, hex_text(n * size, data) + ":00000001FF\r\n")
        paths.append(path)
    return paths


def make_workloads(work, big_mb):
    rng = random.Random(20261222)
    parts = hex_files(rng, work, "part{}.hex", 8, 8192)
    full = hex_files(rng, work, "full.hex", 1, 65536)[0]
    smalls = hex_files(rng, os.path.join(work, "small"), "s{:03d}.hex", 1000, 64)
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
    return parts, full, big, text, smalls


def run_once(cmd, cwd):
    """Runs an argument list; a last item of the form ('>', path) sends standard output to
    path. Returns the seconds taken and the exit status."""
    stdout = subprocess.DEVNULL
    # The clock starts before the redirection opens (and truncates) its file, as a shell's
    # would for cat: the tools' own runs include creating their output file too.
    start = time.perf_counter()
    if cmd and isinstance(cmd[-1], tuple):
        stdout = open(cmd[-1][1], "wb")
        cmd = cmd[:-1]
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


def own_outputs(commands, out):
    """Gives every command an output file of its own in place of out, so that none of them pays
    for replacing or truncating what another wrote (100 MB from cat, for one)."""
    mine = []
    for name, cmd in commands:
        path = "%s.%s" % (out, "".join(c if c.isalnum() else "_" for c in name))
        mine.append((name, [path if a == out else (a[0], path) if a == (">", out) else a for a in cmd]))
    return mine


def compare(title, commands, rounds, cwd, mb=None, out=None):
    print("\n== %s (%d rounds, interleaved)" % (title, rounds))
    if out:
        commands = own_outputs(commands, out)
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
    floor = medians.get("catrename")
    lines = medians.get("wc -l")
    print("%-16s %10s %8s %8s %8s %8s %8s %8s" % ("command", "median ms", "spread", "x cat", "x floor",
                                                 "x wc -l", "MB/s", "peak KB"))
    for name, _ in commands:
        if name in failed:
            print("%-16s %10s" % (name, "failed"))
            continue
        m = medians[name]
        # Half the distance between the quartiles, as a share of the median: how noisy it was.
        q = statistics.quantiles(times[name], n=4) if len(times[name]) > 1 else [m, m, m]
        spread = "%.0f%%" % (50 * (q[2] - q[0]) / m)
        ratio = "%.2f" % (m / base) if base else "-"
        ratio_floor = "%.2f" % (m / floor) if floor else "-"
        ratio_wc = "%.2f" % (m / lines) if lines else "-"
        rate = "%.0f" % (mb / m) if mb else "-"
        print("%-16s %10.2f %8s %8s %8s %8s %8s %8d" % (name, m * 1000, spread, ratio, ratio_floor, ratio_wc,
                                                       rate, peak[name]))
    return medians


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", required=True)
    ap.add_argument("--portable-tools", help="a build whose reader has only its portable fast path")
    ap.add_argument("--catrename", help="the replace floor: copy to a temporary file, rename it")
    ap.add_argument("--work", required=True)
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    rounds = 10 if args.quick else 40
    big_rounds = 3 if args.quick else 15
    big_mb = 20 if args.quick else 100
    hexjoin = os.path.join(args.tools, "hexjoin")
    portable = os.path.join(args.portable_tools, "hexjoin") if args.portable_tools else None
    hexscribe = os.path.join(args.tools, "hexscribe")
    work = args.work
    parts, full, big, text, smalls = make_workloads(work, big_mb)
    out = os.path.join(work, "out")
    fill = ["-fill", "0xFF", "0x0000", "0x10000", "-o", out, "-Intel", "-obs=16",
            "-address-length=2", "-crlf", "-Output_Block_Packing", "-disable=exec-start-address"]
    srec_inputs = ["("] + [x for p in parts for x in (p, "-Intel")] + [")"]
    py = "/usr/bin/python3"

    def hexjoins(inputs):
        """hexjoin, and the build with the portable fast path only where there is one."""
        rows = [("hexjoin", [hexjoin, out] + inputs)]
        if portable:
            rows.append(("hexjoin-portable", [portable, out] + inputs))
        return rows

    def floors(inputs):
        """cat into the output, and the replace floor where it was built."""
        rows = [("cat", ["cat"] + inputs + [(">", out)])]
        if args.catrename:
            rows.append(("catrename", [args.catrename] + inputs + [out]))
        return rows

    def size_mb(paths):
        return sum(os.path.getsize(p) for p in paths) / 1e6

    # objcopy reads one input, so it has no row where several files are merged.
    compare("8 files into one 64 KB image", hexjoins(parts) + [
        ("srec_cat", ["srec_cat"] + srec_inputs + fill),
        ("hexmerge.py", [py, HEXMERGE, "-o", out] + parts),
        ("wc -l", ["wc", "-l"] + parts),
    ] + floors(parts), rounds, work, size_mb(parts), out)

    compare("one full 64 KB image", hexjoins([full]) + [
        ("srec_cat", ["srec_cat", full, "-Intel"] + fill),
        ("hexmerge.py", [py, HEXMERGE, "-o", out, full]),
        ("objcopy", ["objcopy", "-I", "ihex", "-O", "binary", full, out]),
        ("wc -l", ["wc", "-l", full]),
    ] + floors([full]), rounds, work, size_mb([full]), out)

    mb = size_mb([big])
    compare("%.0f MB of 0xFF records over the same addresses" % mb, hexjoins([big]) + [
        ("srec_cat", ["srec_cat", "-redundant-bytes=ignore", big, "-Intel"] + fill),
        ("objcopy", ["objcopy", "-I", "ihex", "-O", "binary", big, out]),
        ("wc -l", ["wc", "-l", big]),
    ] + floors([big]), big_rounds, work, mb, out)

    small_inputs = ["("] + [x for p in smalls for x in (p, "-Intel")] + [")"]
    compare("1,000 small files into one 64 KB image", hexjoins(smalls) + [
        ("srec_cat", ["srec_cat"] + small_inputs + fill),
        ("wc -l", ["wc", "-l"] + smalls),
    ] + floors(smalls), rounds, work, size_mb(smalls), out)

    if os.path.exists(hexscribe):
        tbin = os.path.join(work, "text.bin")
        compare("60 KB text into HEX at 0x0100", [
            ("hexscribe", [hexscribe, "-a0x100", text, out]),
            ("srec_cat", ["srec_cat", tbin, "-binary", "-offset", "0x100", "-o", out, "-Intel",
                          "-obs=16", "-address-length=2", "-crlf"]),
            ("objcopy", ["objcopy", "-I", "binary", "-O", "ihex", tbin, out]),
            ("bin2hex.py", [py, BIN2HEX, "--offset=0x100", tbin, out]),
        ] + floors([text]), rounds, work, out=out)


if __name__ == "__main__":
    main()
