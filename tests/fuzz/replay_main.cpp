// Runs a fuzz target over files and folders of inputs, for builds without libFuzzer: the
// committed seeds and regression inputs are checked by every test run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t uSize);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::size_t uRun = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.emplace_back(argv[i]);
        }
        for (const fs::path& path : files) {
            std::ifstream in(path, std::ios::binary);
            std::vector<char> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
            ++uRun;
        }
    }
    std::printf("%zu inputs ran without a finding\n", uRun);
    return uRun > 0 ? 0 : 1;
}
