#!/usr/bin/env python3
"""Every test of a tree's test programs imported from another tree is started with this tree's
tools: its command, as `ctest --show-only=json-v1` gives it, sets HEX_TOOLS_DIR=TOOLS before it
starts the program, and each program has tests. The guard that starts them without tools is
left out. Usage: host_tests_tools.py CTEST BUILD TOOLS GUARD PROGRAM..."""
import json
import os
import subprocess
import sys


def main():
    ctest, build, tools, guard = sys.argv[1:5]
    programs = sys.argv[5:]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    counts = {program: 0 for program in programs}
    wrong = []
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or []
        ran = [i for i, word in enumerate(command) if "/" in word and os.path.basename(word) in counts]
        if not ran or test["name"] == guard:
            continue
        counts[os.path.basename(command[ran[0]])] += 1
        if "HEX_TOOLS_DIR=" + tools not in command[:ran[0]]:
            wrong.append("%s: %s" % (test["name"], " ".join(command)))
    for line in wrong[:10]:
        print("not given HEX_TOOLS_DIR=%s: %s" % (tools, line))
    none = [program for program, count in counts.items() if count == 0]
    if none:
        print("no test starts " + ", ".join(none))
    if wrong or none:
        return 1
    print("%d tests of %d imported programs, each given HEX_TOOLS_DIR=%s" %
          (sum(counts.values()), len(programs), tools))
    return 0


if __name__ == "__main__":
    sys.exit(main())
