// Small files that declare huge pictures (run-length BMPs of a few bytes,
// with and without delta codes) walked through as the viewer steps: the
// picture on show held while the next one is decoded, then dropped. All the
// memory held for pictures stays under the bound, by the budget's own count
// and by the process's peak resident memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QTest>

#include <optional>

#include "imaging/decode_limits.h"
#include "imaging/picture_loader.h"
#include "qt/services/qt_scheduler.h"
#include "platform/memory_budget.h"
#include "qt/decode/qt_decoder.h"
#include "support/rle_bombs.h"
#include "support/temp_dir.h"

namespace {

using plix::DecodeFailure;
using plix::DecodeResult;
using plix::DecodeState;
using plix::MemoryBudget;
using plix::test::TempDir;

using plix::test::rle8Bomb;
using plix::test::statusBytes;

// Runs between jumps across the picture (delta codes), then its end.
std::vector<std::uint8_t> deltas(int jumps) { return plix::test::rleDeltas(jumps, 0x3F); }

constexpr std::size_t kMiB = std::size_t(1) << 20;

struct Bomb {
    const char* name;
    std::uint32_t width, height;
    std::vector<std::uint8_t> rle;
};

// 3500 x 3500: 49 MB of picture and 12 MB read before it is widened fit in
// one decode's 64 MiB, not beside another picture of their size.
const std::vector<Bomb>& bombs() {
    static const std::vector<Bomb> all = {
        {"16384 x 16384, its end at once", 16384, 16384, {0x00, 0x01}},
        {"3500 x 3500, its end at once", 3500, 3500, {0x00, 0x01}},
        {"3500 x 3500 with delta codes", 3500, 3500, deltas(40)},
        {"16384 x 16384 with delta codes", 16384, 16384, deltas(200)},
        {"4000 x 4000, its pixels and their index over the limit", 4000, 4000, deltas(10)},
        {"3000 x 2000 with delta codes", 3000, 2000, deltas(20)},
        {"cut short inside a delta", 3500, 3500, {0x00, 0x02}},
    };
    return all;
}

// The bombs as files, and the budget and decoder of a viewer whose decode
// limit is 64 MiB and budget 32 MiB.
struct Bombs {
    explicit Bombs(plix::IScheduler* window = nullptr)
        : budget(32 * kMiB, window, 32 * kMiB + limits.limitBytes()), decoder(limits, budget) {
        for (std::size_t i = 0; i < bombs().size(); ++i) {
            files.push_back(dir.file("bomb" + std::to_string(i) + ".bmp"));
            const std::vector<std::uint8_t> bytes = rle8Bomb(bombs()[i].width, bombs()[i].height, bombs()[i].rle);
            std::ofstream(files.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    // Forwards, backwards and forwards again: every bomb beside every other.
    std::vector<std::size_t> walk() const {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < files.size(); ++i) order.push_back(i);
        for (std::size_t i = files.size(); i-- > 0;) order.push_back(i);
        for (std::size_t i = 0; i < files.size(); ++i) order.push_back(i);
        return order;
    }
    TempDir dir;
    std::vector<std::string> files;
    const plix::imaging::DecodeLimits limits = plix::imaging::DecodeLimits::mebibytes(64);
    MemoryBudget budget;
    plix::qt::QtDecoder decoder;
};

// Under AddressSanitizer the process's resident memory also holds the
// sanitizer's shadow and its quarantine of freed blocks: there the budget's
// own count alone is checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentIsPictures = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentIsPictures = false;
#else
constexpr bool kResidentIsPictures = true;
#endif
#else
constexpr bool kResidentIsPictures = true;
#endif

// The peak resident memory from now on, and what is resident now.
std::size_t residentFromNow() {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    return statusBytes("VmRSS");
}

bool refusedOrBroken(const DecodeResult& r) {
    return r.failure == DecodeFailure::Refused || r.failure == DecodeFailure::OutOfMemory ||
           r.failure == DecodeFailure::Unreadable;
}

TEST(MemoryBound, RunLengthBombsSteppedThroughStayUnderTheDecodeLimitAndTheBudget) {
    Bombs b;
    MemoryBudget& budget = b.budget;
    const std::size_t baseline = residentFromNow();
    ASSERT_GT(baseline, 0u);

    int loaded = 0, refusedForRoom = 0;
    DecodeResult shown;
    for (const std::size_t i : b.walk()) {
        SCOPED_TRACE(bombs()[i].name);
        DecodeResult next = b.decoder.decodeFile(b.files[i]);  // beside the picture on show
        EXPECT_LE(budget.peak(), budget.bound());
        if (next.state == DecodeState::Loaded) {
            ++loaded;
            EXPECT_EQ(next.picture->width(), int(bombs()[i].width));
        } else {
            EXPECT_TRUE(refusedOrBroken(next)) << next.error;
            if (next.failure == DecodeFailure::OutOfMemory) ++refusedForRoom;
            // The placeholder goes on show: the picture before leaves the screen.
        }
        shown = std::move(next);
    }
    shown = {};
    EXPECT_GT(loaded, 0) << "a bomb that fits one decode is shown";
    EXPECT_GT(refusedForRoom, 0) << "one that does not fit beside the picture on show is refused";
    EXPECT_LE(budget.peak(), budget.bound());
    if (kResidentIsPictures) {
        EXPECT_LE(statusBytes("VmHWM"), baseline + budget.bound());
    }
}

// Through the loader, as the viewer steps: the picture asked for and the two
// after it decoded at once on the workers, beside the picture on show.
TEST(MemoryBound, RunLengthBombsDecodedAtOnceOnTheWorkersStayUnderTheBound) {
    plix::qt::QtScheduler window;
    Bombs b(&window);
    const std::size_t baseline = residentFromNow();
    plix::imaging::PictureLoader loader(b.decoder, window, 3);
    DecodeResult shown;
    int loaded = 0;
    for (const std::size_t i : b.walk()) {
        SCOPED_TRACE(bombs()[i].name);
        std::vector<std::optional<DecodeResult>> results(3);
        for (std::size_t k = 0; k < results.size(); ++k)
            loader.load(b.files[(i + k) % b.files.size()], [&results, k](DecodeResult r) { results[k] = std::move(r); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return results[0] && results[1] && results[2]; }, 60000));
        for (const std::optional<DecodeResult>& r : results) {
            if (r->state == DecodeState::Loaded) ++loaded;
            else EXPECT_TRUE(refusedOrBroken(*r)) << r->error;
        }
        EXPECT_LE(b.budget.peak(), b.budget.bound());
        shown = std::move(*results[0]);
    }
    shown = {};
    EXPECT_GT(loaded, 0);
    EXPECT_LE(b.budget.peak(), b.budget.bound());
    if (kResidentIsPictures) {
        EXPECT_LE(statusBytes("VmHWM"), baseline + b.budget.bound());
    }
}

}  // namespace
