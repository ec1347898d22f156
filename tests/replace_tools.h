// The two tools as the replacement tests run them: each with an input that makes an output of
// about 170 KB, past the file-size limit the tests set, what it prints when its output fails,
// and the output a whole run writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli.h"
#include "hexgen.h"

// The user and group, other than root, that a root test gives files to and runs a tool as.
constexpr int kNobody = 65534;

struct Tool {
    const char* szName;
    std::string szProgram;
    std::string szInput;  // the input's name in the test folder
    std::string input;    // its bytes
    std::vector<std::string> (*Args)(const std::string& szIn, const std::string& szOut);
    std::string (*Message)(const std::string& szOut);
    std::string outOnFailure;  // standard output of a run whose output fails
    std::string expected;      // the output's bytes after a whole run
};

inline std::vector<Tool> Tools() {
    const std::string byte10 = ":0100100012DD\r\n:00000001FF\r\n";
    std::string image(65536, '\xFF');
    image[0x10] = 0x12;
    std::string text;
    for (int i = 0; i < 15000; ++i) text += "qq\n";
    std::string textBytes;
    for (int i = 0; i < 15000; ++i) textBytes += "qq\r\n";
    textBytes.push_back('\0');
    return {
        {"hexjoin", HEXJOIN_PATH, "a.hex", byte10,
         [](const std::string& szIn, const std::string& szOut) {
             return std::vector<std::string>{szOut, szIn};
         },
         [](const std::string& szOut) { return szOut + ": unable to write file\r\n"; },
         "a.hex: 1 bytes read\r\n", HexImage(image, 0)},
        {"hexscribe", HEXSCRIBE_PATH, "t.txt", text,
         [](const std::string& szIn, const std::string& szOut) {
             return std::vector<std::string>{szIn, szOut};
         },
         [](const std::string& szOut) { return "hexscribe: can't write " + szOut + "\r\n"; }, "",
         HexImage(textBytes, 0)},
    };
}

// The folder holds the tool's input and out.hex, and nothing else.
inline void ExpectInputAndOutputOnly(const TempDir& dir, const Tool& t) {
    std::vector<std::string> names = {"out.hex", t.szInput};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(FolderNames(dir.Path()), names);
}
