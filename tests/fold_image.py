"""Peer image reader for the differential tests, built on Python intelhex.

Reads a manifest whose lines are tab-separated: output file, start, size, fill, and one or
more HEX files. The HEX files are merged (an address given twice is an error), every address
is folded modulo 64 KB, since these files wrap at 0xFFFF where the library reads on at
0x10000, and the bytes at [start, start + size) (modulo 64 KB) are written to the output file,
holes as fill. An address outside that range is an error."""
import sys

from intelhex import IntelHex


def main():
    for line in open(sys.argv[1]):
        out, start, size, fill, *files = line.rstrip("\n").split("\t")
        start, size, fill = int(start), int(size), int(fill)
        image = bytearray([fill]) * size
        seen = set()
        for name in files:
            ih = IntelHex(name)
            for address in ih.addresses():
                folded = address % 65536
                if folded in seen:
                    sys.exit("%s: address 0x%04X given twice" % (name, folded))
                seen.add(folded)
                position = (folded - start) % 65536
                if position >= size:
                    sys.exit("%s: address 0x%04X outside the range" % (name, folded))
                image[position] = ih[address]
        with open(out, "wb") as f:
            f.write(image)


main()
