#!/usr/bin/env python3
"""Prints each test that a CTest JUnit report shows as skipped, with its reason: the line after
GoogleTest's "Skipped", or a check's "skipped: ..." line. Usage: skips.py STAGE JUNIT..."""
import sys
import xml.etree.ElementTree as ET


def reason(text):
    lines = (text or "").splitlines()
    for i, line in enumerate(lines):
        if line.startswith("skipped: "):
            return line[len("skipped: "):]
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1].strip():
            return lines[i + 1].strip()
    return "no reason given"


def main():
    for pair in sys.argv[1:]:
        stage, path = pair.split("=", 1)
        for case in ET.parse(path).getroot().iter("testcase"):
            if case.get("status") == "notrun" or case.find("skipped") is not None:
                out = case.find("system-out")
                print("  %s: %s: %s" % (stage, case.get("name"), reason(out.text if out is not None else "")))


if __name__ == "__main__":
    main()
