// The decoder over files that once went wrong (regressions/, one file each, as
// the fuzzer left them) and over the made-up corpus: valid files decode to
// their size, foreign or impossible ones are refused, damaged ones end either
// way without harm, and a GIF's later frames keep its first picture's size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/corpus.h"
#include "platform/services.h"
#include "qt/decode/qt_decoder.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using plix::DecodeResult;
using plix::DecodeState;
using plix::corpus::Expect;
using plix::corpus::Sample;

namespace {

// A folder for the corpus the tests make.
struct CorpusFolder : plix::test::TempDir {
    CorpusFolder() : plix::test::TempDir("corpus") {}
};

// A loaded picture is whole: its size within the limit and every row's ends readable.
void expectWholePicture(const DecodeResult& r) {
    ASSERT_TRUE(r.picture);
    const int w = r.picture->width(), h = r.picture->height();
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    EXPECT_LE(double(w) * h * 4, double(PLIX_DECODE_LIMIT_MB) * 1024 * 1024);
    for (int y = 0; y < h; ++y) {
        (void)r.picture->pixel(0, y);
        (void)r.picture->pixel(w - 1, y);
    }
}

void expectAsSaid(const std::vector<Sample>& samples) {
    CorpusFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_TRUE(plix::corpus::writeAll(samples, folder.path()));
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    plix::qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        const DecodeResult r = decoder.decodeFile(folder.path() + "/" + s.name);
        if (s.expect == Expect::Fails) {
            EXPECT_EQ(r.state, DecodeState::Failed);
            continue;
        }
        if (s.expect == Expect::Loads) {
            ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
            EXPECT_EQ(r.picture->width(), s.width);
            EXPECT_EQ(r.picture->height(), s.height);
        }
        if (r.state == DecodeState::Loaded) {
            expectWholePicture(r);
            EXPECT_TRUE(plix::corpus::framesKeepTheirScreen(s.bytes.data(), s.bytes.size(), r.picture->width(),
                                                            r.picture->height(), decoder.limitBytes()));
        }
    }
}

}  // namespace

TEST(DecoderCorpus, EveryValidSampleDecodesToItsSize) {
    expectAsSaid(plix::corpus::validSamples());          // the fuzzer's seeds
    expectAsSaid(plix::corpus::validSamples(160, 240));  // the window walk's
}

TEST(DecoderCorpus, BadFilesAreRefusedOrDecodedWhole) { expectAsSaid(plix::corpus::badFiles()); }

TEST(DecoderRegressions, EveryKeptInputDecodesOrFailsCleanly) {
    const fs::path folder = fs::path(PLIX_SOURCE_DIR) / "tests/fuzz/regressions";
    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != "README.md") inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    plix::qt::QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        const DecodeResult r = decoder.decodeFile(input.string());
        if (r.state != DecodeState::Loaded) {
            EXPECT_FALSE(r.error.empty());
            continue;
        }
        expectWholePicture(r);
        std::ifstream in(input, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(plix::corpus::framesKeepTheirScreen(bytes.data(), bytes.size(), r.picture->width(),
                                                        r.picture->height(), decoder.limitBytes()));
    }
}
