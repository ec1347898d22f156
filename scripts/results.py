#!/usr/bin/env python3
"""The tests of CTest JUnit reports that failed and that were skipped, for the end of a run.
Usage: results.py LOGS STAGE=JUNIT...

First every failed test, with the last lines of its output; its whole output is written to
LOGS/failed/STAGE.NAME.log, which is named. Then every skipped test with its reason: the line
after GoogleTest's "Skipped", or a check's "skipped: ..." line. Each part is left out when it
has no test; the status is 0 either way."""
import os
import re
import sys
import xml.etree.ElementTree as ET

LAST_LINES = 15


def reason(text):
    lines = (text or "").splitlines()
    for i, line in enumerate(lines):
        if line.startswith("skipped: "):
            return line[len("skipped: "):]
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1].strip():
            return lines[i + 1].strip()
    return "no reason given"


def output(case):
    out = case.find("system-out")
    return out.text or "" if out is not None else ""


def main():
    logs = sys.argv[1]
    failed, skipped = [], []
    for pair in sys.argv[2:]:
        stage, path = pair.split("=", 1)
        for case in ET.parse(path).getroot().iter("testcase"):
            if case.get("status") == "fail" or case.find("failure") is not None:
                failed.append((stage, case))
            elif case.get("status") == "notrun" or case.find("skipped") is not None:
                skipped.append((stage, case))
    if failed:
        print("failed, each with the last lines of its output:")
        os.makedirs(os.path.join(logs, "failed"), exist_ok=True)
        for stage, case in failed:
            name = case.get("name")
            log = os.path.join(logs, "failed", "%s.%s.log" % (stage, re.sub(r"[^\w.+-]", "_", name)))
            text = output(case)
            with open(log, "w", encoding="utf-8") as f:
                f.write(text)
            print("  %s: %s (its whole output: %s)" % (stage, name, log))
            for line in text.rstrip("\n").splitlines()[-LAST_LINES:]:
                print("    " + line)
    if skipped:
        print("skipped, with why:")
        for stage, case in skipped:
            print("  %s: %s: %s" % (stage, case.get("name"), reason(output(case))))


if __name__ == "__main__":
    main()
