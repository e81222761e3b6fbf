// Replays every file of fuzz/corpus/<target>/ through the entry function of its fuzz target, in
// the normal build: the inputs that once crashed, hung or leaked (and the seeds) stay regression
// cases without clang or libFuzzer. A case passes when it returns; the sanitizer build also
// checks that it reads and frees cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/entries.h"

namespace fs = std::filesystem;

namespace {

class FuzzCorpus : public ::testing::TestWithParam<netsdk::fuzz::Target> {};

std::vector<fs::path> CorpusFiles(const char* name) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(NETSDK_SOURCE_DIR) / "fuzz" / "corpus" / name;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST_P(FuzzCorpus, EveryCaseRunsThrough) {
    const auto files = CorpusFiles(GetParam().name);
    ASSERT_FALSE(files.empty()) << "no corpus for " << GetParam().name;
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        std::ifstream in(f, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        GetParam().entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(netsdk::fuzz::kTargets),
                         [](const auto& info) { return std::string(info.param.name); });
