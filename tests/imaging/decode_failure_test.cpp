// Each way a decode fails names its cause, beside the words for messages: the
// program goes by the cause (a file that could not be opened is tried again
// at its next open, a file that is no picture is not).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/decoder.h"
#include "support/gif_maker.h"
#include "support/plain_decoder.h"
#include "support/temp_dir.h"

using namespace plix;
using namespace plix::imaging;
using Bytes = std::vector<std::uint8_t>;

namespace {

using test::write;

Bytes gif(int w, int h) {
    test::GifRecipe s;
    s.width = w;
    s.height = h;
    s.frames.push_back(test::gifFill(s, 1));
    return test::makeGif(s);
}

TEST(DecodeFailure, EachFailureNamesItsCause) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("folder.gif"));
    const Bytes good = gif(8, 8);
    const Bytes cut(good.begin(), good.begin() + 13);  // the screen's header and nothing after
    struct Case {
        const char* name;
        std::optional<Bytes> bytes;  // nullopt: no file written
        std::size_t limit = std::size_t(1) << 30;
        bool stopped = false;
        std::optional<FirstPart::Mode> first;
        DecodeFailure cause;
    };
    const std::vector<Case> cases = {
        {"ok.gif", good, std::size_t(1) << 30, false, std::nullopt, DecodeFailure::None},
        {"missing.gif", std::nullopt, std::size_t(1) << 30, false, std::nullopt, DecodeFailure::CannotOpen},
        {"folder.gif", std::nullopt, std::size_t(1) << 30, false, std::nullopt, DecodeFailure::NotAPicture},
        {"empty.gif", Bytes{}, std::size_t(1) << 30, false, std::nullopt, DecodeFailure::NotAPicture},
        {"text.gif", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'y', 'o', 'u'}, std::size_t(1) << 30, false, std::nullopt,
         DecodeFailure::NotAPicture},
        {"large.gif", good, 8, false, std::nullopt, DecodeFailure::Refused},          // the file itself
        {"wide.gif", good, good.size() + 16, false, std::nullopt, DecodeFailure::Refused},  // its pixels
        {"cut.gif", cut, std::size_t(1) << 30, false, std::nullopt, DecodeFailure::Unreadable},
        {"stopped.gif", good, std::size_t(1) << 30, true, std::nullopt, DecodeFailure::Stopped},
        {"part.gif", good, std::size_t(1) << 30, false, FirstPart::Mode::AloneIfQuicker, DecodeFailure::NoQuickerPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PlainDecoder decoder{DecodeLimits(c.limit)};
        const std::string path = c.bytes ? write(dir.file(c.name), *c.bytes) : dir.file(c.name);
        DecodeStop stop;
        if (c.stopped) stop.cancel();
        std::optional<FirstPart> first;
        if (c.first) first = FirstPart{Viewport{}, *c.first};
        const DecodeResult r = decoder.decodeWithFrames(path, stop, first, nullptr).result;
        EXPECT_EQ(r.failure, c.cause) << r.error;
        EXPECT_EQ(r.state == DecodeState::Failed, c.cause != DecodeFailure::None);
        EXPECT_EQ(r.error.empty(), c.cause == DecodeFailure::None);  // the words stay for the message
    }
}

}  // namespace
