// G.711 encoders against FFmpeg's pcm_mulaw / pcm_alaw (the ffmpeg program as the peer),
// and the silence pattern.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/g711.h"

namespace {

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/g711_test_XXXXXX";
        const char* d = mkdtemp(tmpl);
        path_ = d != nullptr ? d : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

bool WriteFile(const std::string& path, const void* data, size_t n) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    return static_cast<bool>(f);
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool HaveFfmpeg() { return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0; }

// Runs ffmpeg converting raw input of one format into raw output of another.
bool Convert(const std::string& in, const char* inFormat, const std::string& out, const char* outFormat) {
    const std::string cmd = std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f ") + inFormat +
                            " -ar 8000 -ac 1 -i '" + in + "' -f " + outFormat + " -ar 8000 -ac 1 '" + out +
                            "'";
    return std::system(cmd.c_str()) == 0;
}

struct Law {
    const char* name;
    const char* ffmpegFormat;
    unsigned char (*encode)(int16_t);
};
const Law kLaws[] = {
    {"mu-law", "mulaw", &G711UlawEncodeSample},
    {"A-law", "alaw", &G711AlawEncodeSample},
};

// FFmpeg's decoding of all 256 codes of one law.
std::vector<int16_t> FfmpegDecodeTable(const std::string& dir, const Law& law) {
    std::vector<unsigned char> codes(256);
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<unsigned char>(i);
    const std::string in = dir + "/codes." + law.ffmpegFormat;
    const std::string out = dir + "/decoded.s16";
    if (!WriteFile(in, codes.data(), codes.size()) || !Convert(in, law.ffmpegFormat, out, "s16le")) return {};
    const auto pcm = ReadFile(out);
    if (pcm.size() != 512) return {};
    std::vector<int16_t> table(256);
    for (int code = 0; code < 256; ++code)
        table[code] = static_cast<int16_t>(pcm[2 * code] | (pcm[2 * code + 1] << 8));
    return table;
}

bool IsMulaw(const Law& law) { return law.encode == &G711UlawEncodeSample; }

// Every one of the 256 codes expands to FFmpeg's decoded sample, and that sample encodes back to
// the code (mu-law's negative zero 0x7F decodes to 0, which is the positive zero 0xFF).
TEST(G711, EveryCodeExpandsLikeFfmpegAndEncodesBackToItself) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const auto& law : kLaws) {
        const auto table = FfmpegDecodeTable(dir.path(), law);
        ASSERT_EQ(table.size(), 256u) << law.name;
        for (int code = 0; code < 256; ++code) {
            const auto c = static_cast<unsigned char>(code);
            EXPECT_EQ(IsMulaw(law) ? ulaw2linear(c) : alaw2linear(c), table[code])
                << law.name << " code " << code;
            const int expected = IsMulaw(law) && code == 0x7F ? 0xFF : code;
            EXPECT_EQ(law.encode(table[code]), expected)
                << law.name << " code " << code << " sample " << table[code];
        }
    }
}

// All 65536 sample values against FFmpeg's encoder. Where they differ, the sample must lie
// between the two codes' decoded levels and the levels must be neighbours: FFmpeg's encoder
// picks the nearest level at an 8-sample granularity, G.711 cuts at the interval ends (for
// mu-law the zones are just above each segment boundary, for A-law at negative interval
// ends). Any other difference (wrong segment, step or sign) fails.
TEST(G711, EverySampleEncodesLikeFfmpegUpToTheDecisionLevel) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::vector<int16_t> samples(65536);
    for (int i = 0; i < 65536; ++i) samples[i] = static_cast<int16_t>(i - 32768);
    const std::string in = dir.path() + "/all.s16";
    ASSERT_TRUE(WriteFile(in, samples.data(), samples.size() * 2));
    for (const auto& law : kLaws) {
        const auto decoded = FfmpegDecodeTable(dir.path(), law);
        ASSERT_EQ(decoded.size(), 256u) << law.name;
        std::vector<int> levels(decoded.begin(), decoded.end());
        std::sort(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        const std::string out = dir.path() + "/encoded." + law.ffmpegFormat;
        ASSERT_TRUE(Convert(in, "s16le", out, law.ffmpegFormat)) << law.name;
        const auto ref = ReadFile(out);
        ASSERT_EQ(ref.size(), 65536u) << law.name;
        int failures = 0, differences = 0;
        for (int i = 0; i < 65536 && failures < 10; ++i) {
            const int s = samples[i];
            const int ours = law.encode(samples[i]);
            const int theirs = ref[i];
            if (ours == theirs) continue;
            ++differences;
            const int lo = std::min<int>(decoded[ours], decoded[theirs]);
            const int hi = std::max<int>(decoded[ours], decoded[theirs]);
            const auto pos = std::lower_bound(levels.begin(), levels.end(), lo);
            const bool neighbours = pos != levels.end() && pos + 1 != levels.end() && *(pos + 1) == hi;
            if (!neighbours || s < lo || s > hi) {
                ++failures;
                ADD_FAILURE() << law.name << " sample " << s << ": ours " << ours << " (" << decoded[ours]
                              << "), ffmpeg " << theirs << " (" << decoded[theirs] << ")";
            }
        }
        EXPECT_EQ(failures, 0) << law.name;
        EXPECT_LT(differences, 1024) << law.name << ": differences only in the decision zones";
    }
}

// The expansion routines' fixed points, and conversions between the laws keep the sign.
TEST(G711, ExpansionFixedPointsAndLawConversions) {
    EXPECT_EQ(ulaw2linear(0xFF), 0);
    EXPECT_EQ(ulaw2linear(0x00), -32124);
    EXPECT_EQ(alaw2linear(0xD5), 8);
    EXPECT_EQ(alaw2linear(0x55), -8);
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<unsigned char>(code);
        EXPECT_EQ(linear2alaw(alaw2linear(c)), c) << code;
        EXPECT_EQ(ulaw2alaw(alaw2ulaw(c)) & 0x80, c & 0x80) << code;
        EXPECT_EQ(ulaw2linear(alaw2ulaw(c)) >= 0, alaw2linear(c) >= 0) << code;
    }
}

TEST(G711, BufferEncoderTakesHalfTheByteCountAsSamples) {
    const int16_t samples[4] = {0, 1000, -1000, 32767};
    unsigned char out[6];
    std::fill(std::begin(out), std::end(out), 0xAB);
    G711UlawEncodeBuffer(out, samples, 7);  // 3 samples
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], G711UlawEncodeSample(samples[i]));
    EXPECT_EQ(out[3], 0xAB);
    G711UlawEncodeBuffer(out + 4, samples, 1);  // nothing
    EXPECT_EQ(out[4], 0xAB);
    EXPECT_EQ(G711UlawEncodeSample(0), 0xFF);
    EXPECT_EQ(G711UlawEncodeSample(-32768), 0x00);
    // Magnitudes are taken divided by 4; from 7903 (samples 31612 and up) the top code.
    EXPECT_EQ(G711UlawEncodeSample(31612), 0x80);
    EXPECT_EQ(G711UlawEncodeSample(31611), 0x81);
    EXPECT_EQ(G711UlawEncodeSample(-31612), 0x00);
    // A negative sample is coded on its magnitude: the same step as its positive twin.
    for (const int16_t s : {1, 3, 5, 31611, 100, 1001}) {
        EXPECT_EQ(G711UlawEncodeSample(static_cast<int16_t>(-s)), G711UlawEncodeSample(s) & 0x7F) << s;
    }
    EXPECT_EQ(G711UlawEncodeSample(-1), 0x7F);
    EXPECT_EQ(G711UlawEncodeSample(-31611), 0x01);
    EXPECT_EQ(G711AlawEncodeSample(0), 0xD5);
    EXPECT_EQ(G711AlawEncodeSample(32767), 0xAA);
    EXPECT_EQ(G711AlawEncodeSample(-32768), 0x2A);
    EXPECT_EQ(GetTalkPayloadType(), 97);
}

TEST(G711, SilenceRepeatsTheSilencePattern) {
    struct Case {
        int count;
        int filled;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{7, 6}, Case{2048, 2048}}) {
        std::vector<unsigned char> buf(2100, 0xEE);
        FillSilence(buf.data(), c.count);
        for (int i = 0; i < c.filled; ++i) ASSERT_EQ(buf[i], (i % 2) == 0 ? 0x61 : 0x00) << c.count;
        EXPECT_EQ(buf[c.filled], 0xEE) << c.count;
    }
}

}  // namespace
