// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a fuzz target over inputs kept in files, without libFuzzer: each
// argument is an input or a folder of them. A failing input aborts, as it
// does under the fuzzer, and is named on the way.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

void replay(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
    std::fflush(stdout);
    // As libFuzzer does, an empty input still comes at a valid address.
    static const std::uint8_t nothing = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &nothing : reinterpret_cast<const std::uint8_t *>(bytes.data()),
                           bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::vector<std::filesystem::path> inputs;
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
            std::ranges::sort(inputs);
        } else {
            inputs.push_back(path);
        }
        for (const auto &input : inputs) {
            replay(input);
            ++replayed;
        }
    }
    // No input at all is a mistake of the caller, not a pass.
    return replayed > 0 ? 0 : 1;
}
