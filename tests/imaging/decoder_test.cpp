// The decoder without a toolkit: formats told by their first bytes, what each
// format's rules and the limits refuse before any pixel is decoded, GIFs
// decoded whole, and the fuzzers' kept inputs ending cleanly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/bmp_rules.h"
#include "imaging/decoder.h"
#include "support/plain_decoder.h"
#include "support/gif_maker.h"
#include "support/temp_dir.h"

using namespace plix;
using namespace plix::imaging;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

using test::write;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// No reader but this library's own: GIF decodes, the other formats end after their rules.
test::PlainDecoder gifOnly(std::size_t limitBytes = std::size_t(1) << 30) {
    return test::PlainDecoder(DecodeLimits(limitBytes));
}

Bytes gif(int w, int h, std::vector<std::uint8_t> fills) {
    test::GifRecipe s;
    s.width = w;
    s.height = h;
    for (std::uint8_t f : fills) s.frames.push_back(test::gifFill(s, f));
    return test::makeGif(s);
}

// SOI, a progressive frame header of w x h, `scans` empty scans, EOI.
Bytes jpeg(int w, int h, int scans) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xC2, 0, 11, 8, std::uint8_t(h >> 8), std::uint8_t(h), std::uint8_t(w >> 8), std::uint8_t(w),
               1, 1, 0x11, 0};
    for (int i = 0; i < scans; ++i) b = b + Bytes{0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
    return b + Bytes{0xFF, 0xD9};
}

// A BMP file header and an info header whose pixels begin at `offset`.
Bytes bmp(std::uint32_t offset, std::uint32_t compression = 0) {
    Bytes b(54 + 48, 0);
    b[0] = 'B';
    b[1] = 'M';
    auto le32 = [&b](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    le32(10, offset);
    le32(14, 40);
    le32(18, 4);
    le32(22, 4);
    b[26] = 1;
    b[28] = compression ? 8 : 24;
    le32(30, compression);
    return b;
}

TEST(Formats, AreToldByTheFirstBytesOnly) {
    struct Case {
        Bytes head;
        std::string format;  // empty: none
    };
    const Case cases[] = {
        {{'B', 'M'}, "bmp"},
        {{'G', 'I', 'F', '8', '7', 'a'}, "gif"},
        {{'G', 'I', 'F', '8', '9', 'a'}, "gif"},
        {{'G', 'I', 'F', '8', '8', 'a'}, ""},
        {{'G', 'I', 'F', '8', '9'}, ""},
        {{0xFF, 0xD8, 0xFF}, "jpeg"},
        {{0xFF, 0xD8, 0x00}, ""},
        {{0, 0, 1, 0}, "ico"},
        {{0, 0, 2, 0}, "ico"},
        {{0, 0, 3, 0}, ""},
        {{0x89, 'P', 'N', 'G'}, ""},
        {{'B'}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const FormatRow* format = formatOf(c.head.data(), c.head.size());
        EXPECT_EQ(format ? format->name : "", c.format) << c.head.size() << " bytes";
    }
}

TEST(DecodeLimits, RefuseBySizeAndLetAGifPlayOnlyWithTwoFramesBesideIt) {
    const DecodeLimits limits(400);  // a hundred pixels
    struct Case {
        std::int64_t w, h;
        std::uint64_t working;
        const char* why;
    };
    for (const Case& c : {Case{10, 10, 0, ""}, Case{10, 10, 1, "too large"}, Case{0, 10, 0, "zero size"},
                          Case{10, -1, 0, "zero size"}, Case{101, 1, 0, "too large"}, Case{65536, 0, 0, "zero size"}})
        EXPECT_EQ(limits.refusal(c.w, c.h, c.working), c.why) << c.w << " x " << c.h << " + " << c.working;
    EXPECT_EQ(DecodeLimits(std::size_t(1) << 40).refusal(65536, 1), "too large") << "beyond any format's side";
    EXPECT_TRUE(limits.gifMayPlay(5, 6));   // 3 x 120 bytes
    EXPECT_FALSE(limits.gifMayPlay(5, 7));  // 3 x 140
    EXPECT_FALSE(limits.gifMayPlay(0, 7));
}

// The GIF row's check reads the header and the global palette alone: the
// screen the header declares is refused against the limit before any pixel
// is decoded (none is there to decode), a screen of no size is left to the
// first frame's, and a header or palette cut short cannot be read.
TEST(Decoder, TheGifRowRefusesTheScreenItsHeaderDeclares) {
    // GIF89a, the screen w x h, a global palette of 2 entries (cut to `palette`
    // bytes of its 6), no frame.
    auto head = [](int w, int h, std::size_t palette = 6) {
        Bytes b = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h),
                   std::uint8_t(h >> 8), 0x80, 0, 0};
        b.resize(b.size() + palette, 0x7F);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* refusal;
        DecodeFailure cause;
    };
    const Case cases[] = {
        {"within the limit", head(250, 100), "", DecodeFailure::Unreadable},
        {"one pixel past the limit", head(251, 100), "too large", DecodeFailure::Refused},
        {"no width: the first frame's", head(0, 60000), "", DecodeFailure::Unreadable},
        {"no height: the first frame's", head(60000, 0), "", DecodeFailure::Unreadable},
        {"the palette cut short", head(4, 4, 5), "unreadable header", DecodeFailure::Unreadable},
        {"the screen cut short", Bytes{'G', 'I', 'F', '8', '7', 'a', 4, 0, 4}, "unreadable header",
         DecodeFailure::Unreadable},
    };
    const DecodeLimits limits(100000);  // 25 000 pixels
    auto pool = std::make_shared<PixelPool>(64 * 1024, 64 * 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FormatRow* row = formatOf(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(row && row->check);
        EXPECT_STREQ(row->name, "gif");
        const Checked checked = row->check(MemoryBytes(c.bytes.data(), c.bytes.size()), limits, DecodeStop::never(), *pool);
        EXPECT_EQ(checked.refusal, c.refusal);
        if (!checked.refusal.empty()) {
            EXPECT_EQ(checked.cause, c.cause);
        }
        EXPECT_FALSE(checked.bytes);
    }
    DecodeStop stop;
    stop.cancel();
    const Bytes fine = head(4, 4);
    EXPECT_EQ(formatOf(fine.data(), fine.size())->check(MemoryBytes(fine.data(), fine.size()), limits, stop, *pool).refusal,
              "cancelled");
}

// What the rules refuse comes before any reader is asked; what they let
// through reaches the reader of its format: this library's own for a JPEG
// (libjpeg-turbo, which then finds the file holds no tables), none here for
// the others.
TEST(Decoder, EachFormatsRulesComeBeforeItsReader) {
    test::TempDir dir("imaging");
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t limit;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"empty.gif", {}, 1 << 20, "empty file"},
        {"text.gif", {'h', 'e', 'l', 'l', 'o'}, 1 << 20, "unknown format"},
        {"scan-bomb.jpg", jpeg(64, 64, 300), 1 << 20, "too many scans"},
        {"over-the-limit.jpg", jpeg(1000, 1000, 2), 1 << 20, "too large"},
        {"plain.jpg", jpeg(16, 16, 2), 1 << 20, "cannot decode: Quantization table 0x00 was not defined"},
        {"pixels-beyond-the-end.bmp", bmp(4000), 1 << 20, "no pixel data: the file ends before them"},
        {"run-length.bmp", bmp(54, 1), 1 << 20, "no reader for bmp"},
        {"icon.ico", {0, 0, 1, 0, 1, 0}, 1 << 20, "no reader for ico"},
        {"screen-over-the-limit.gif", gif(600, 600, {1}), 1 << 20, "too large"},
        {"file-over-the-limit.gif", gif(16, 16, {1}), 100, "too large"},
        {"header-only.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0}, 1 << 20, "unreadable header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PlainDecoder decoder = gifOnly(c.limit);
        const DecodeResult r = decoder.decodeFile(write(dir.file(c.name), c.bytes));
        EXPECT_EQ(r.state, DecodeState::Failed);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.stamp);
    }
    test::PlainDecoder decoder = gifOnly();
    fs::create_directory(dir.file("folder.gif"));
    EXPECT_EQ(decoder.decodeFile(dir.file("folder.gif")).error, "not a regular file");
    const DecodeResult missing = decoder.decodeFile(dir.file("missing.gif"));
    EXPECT_EQ(missing.error.rfind("cannot open", 0), 0u) << missing.error;
    EXPECT_FALSE(missing.stamp);
    DecodeStop stop;
    stop.cancel();
    EXPECT_EQ(decoder.decodeWithFrames(write(dir.file("stopped.gif"), gif(8, 8, {1})), stop).result.error, "cancelled");
}

// A reader the toolkit gives by a format's name gets that format's files once
// its rules let them through, as the rules leave them: a run-length BMP with
// the padding after it.
TEST(Decoder, AReaderGivenByNameReadsWhatItsFormatsRulesLetThrough) {
    class Stub : public IPictureReader {
    public:
        Decoded read(const std::shared_ptr<const ByteSource>& bytes, const DecodeStop&, const ReadSettings&) override {
            sizes.push_back(bytes->size());
            return {DecodeResult::failed("read by the stub"), nullptr};
        }
        std::vector<std::int64_t> sizes;
    };
    test::TempDir dir("imaging");
    Stub stub;
    MemoryBudget budget(kReadAheadBytes);
    Decoder decoder(DecodeLimits(), budget, 1.0, {{"bmp", &stub}}, std::make_shared<PixelPictures>());
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
        std::int64_t read;  // the size the stub was given; 0: not asked
    };
    const Case cases[] = {
        {"plain.bmp", bmp(54), "read by the stub", std::int64_t(bmp(54).size())},
        {"run-length.bmp", bmp(54, 1), "read by the stub", std::int64_t(bmp(54, 1).size() + kRunPadding)},
        {"pixels-beyond-the-end.bmp", bmp(4000), "no pixel data: the file ends before them", 0},
        {"icon.ico", {0, 0, 1, 0, 1, 0}, "no reader for ico", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.sizes.clear();
        EXPECT_EQ(decoder.decodeFile(write(dir.file(c.name), c.bytes)).error, c.error);
        EXPECT_EQ(stub.sizes, c.read ? std::vector<std::int64_t>{c.read} : std::vector<std::int64_t>{});
    }
}

// A GIF decodes to its first frame, from a file or from bytes, with the
// frames after it only when asked for and it has them.
TEST(Decoder, AGifIsItsFirstFrameAndBringsTheOthersWhenAsked) {
    test::TempDir dir("imaging");
    test::PlainDecoder decoder = gifOnly();
    const Bytes three = gif(5, 3, {2, 1, 3});
    const DecodeResult still = decoder.decodeBytes(three.data(), three.size());
    ASSERT_EQ(still.state, DecodeState::Loaded) << still.error;
    EXPECT_EQ(still.picture->width(), 5);
    EXPECT_EQ(still.picture->pixel(4, 2), test::kGifPalette[2]);
    EXPECT_FALSE(still.stamp);

    const std::string path = write(dir.file("three.gif"), three);
    EXPECT_FALSE(decoder.decodeFile(path).animation);
    const Decoded withFrames = decoder.decodeWithFrames(path, DecodeStop::never());
    ASSERT_TRUE(withFrames.frames);
    EXPECT_EQ(withFrames.frames->frameCount(), 3);
    const std::optional<Frame> last = withFrames.frames->read(2, DecodeStop::never());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->picture->pixel(0, 0), test::kGifPalette[3]);
    EXPECT_FALSE(decoder.decodeWithFrames(write(dir.file("one.gif"), gif(5, 3, {1})), DecodeStop::never()).frames);
}

// Every input the fuzzers once stumbled on decodes, with all its frames, or fails with a reason.
TEST(Decoder, EveryKeptFuzzerInputEndsCleanly) {
    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(fs::path(PLIX_SOURCE_DIR) / "tests/fuzz/regressions"))
        if (e.is_regular_file() && e.path().filename() != "README.md") inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty());
    test::PlainDecoder decoder = gifOnly(std::size_t(PLIX_DECODE_LIMIT_MB) << 20);
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        const Decoded d = decoder.decodeWithFrames(input.string(), DecodeStop::never());
        if (d.result.state != DecodeState::Loaded) {
            EXPECT_FALSE(d.result.error.empty());
            continue;
        }
        const Picture& p = *d.result.picture;
        EXPECT_LE(double(p.width()) * p.height() * 4, double(decoder.limitBytes()));
        for (int i = 1; d.frames && i < d.frames->frameCount(); ++i) {
            const std::optional<Frame> f = d.frames->read(i, DecodeStop::never());
            if (!f) break;
            EXPECT_EQ(f->picture->width(), p.width());
            EXPECT_EQ(f->picture->height(), p.height());
        }
    }
}

}  // namespace
