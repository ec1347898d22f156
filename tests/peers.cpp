/*
 * Runs srec_cat and Python as host programs; a failed conversion returns its error text in place
 * of the bytes.
 */
#include "peers.h"

#include <unistd.h>

#include "cli.h"

namespace {

const char kPython[] = "/usr/bin/python3";

}  // namespace

bool HaveSrecCat() { return HaveProgram("srec_cat"); }

bool HavePythonIntelhex() {
    return access(kPython, X_OK) == 0 &&
           RunHostProgram(kPython, {"-c", "import intelhex"}).nStatus == 0;
}

std::string SrecCatImage(const std::string& szHexFile, unsigned uStart, unsigned uSize,
                         unsigned uFill) {
    // With uStart 256 and uSize 16, fill and crop both cover 256 up to but excluding 272, then the
    // offset of -256 moves the first byte to 0.
    RunResult r = RunHostProgram("/usr/bin/srec_cat",
                                 {szHexFile, "-Intel", "-fill", std::to_string(uFill),
                                  std::to_string(uStart), std::to_string(uStart + uSize), "-crop",
                                  std::to_string(uStart), std::to_string(uStart + uSize), "-offset",
                                  "-" + std::to_string(uStart), "-o", "-", "-binary"});
    if (r.nStatus != 0) return "srec_cat failed: " + r.err;
    return r.out;
}
