// Plain program: the peak resident memory while walking through small BMPs
// that declare huge pictures (8-bit run-length files of about 1 KB, with and
// without delta codes), with the program's decode limit and budget: the
// decoder and loader the program uses, three decodes at once (the picture
// asked for and the two after it) beside the picture on show, as a step with
// its read-ahead does. Prints VmHWM over the resident size before the walk,
// against the decode limit and the budget together, and the budget's own
// count of the most it held.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/decode_limits.h"
#include "imaging/picture_loader.h"
#include "platform/memory_budget.h"
#include "qt/decode/qt_decoder.h"
#include "qt/services/qt_scheduler.h"
#include "support/rle_bombs.h"
#include "support/temp_dir.h"

namespace {

using plix::test::rle8Bomb;

std::vector<std::uint8_t> deltas(int jumps) { return plix::test::rleDeltas(jumps, 0xFF); }

std::size_t statusMiB(const std::string& field) { return plix::test::statusBytes(field) >> 20; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    struct Bomb {
        const char* name;
        std::uint32_t width, height;
        std::vector<std::uint8_t> rle;
    };
    const std::vector<Bomb> bombs = {
        {"16384 x 16384", 16384, 16384, {0x00, 0x01}},
        {"16384 x 16384, delta codes", 16384, 16384, deltas(300)},
        {"14000 x 14000", 14000, 14000, {0x00, 0x01}},
        {"14000 x 14000, delta codes", 14000, 14000, deltas(300)},
        {"12000 x 12000, delta codes", 12000, 12000, deltas(300)},
        {"10000 x 10000", 10000, 10000, {0x00, 0x01}},
    };
    plix::test::TempDir dir;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < bombs.size(); ++i) {
        files.push_back(dir.file("bomb" + std::to_string(i) + ".bmp"));
        const std::vector<std::uint8_t> bytes = rle8Bomb(bombs[i].width, bombs[i].height, bombs[i].rle);
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    plix::qt::QtScheduler window;
    const plix::imaging::DecodeLimits limits;
    plix::MemoryBudget budget(plix::kReadAheadBytes, &window, plix::kReadAheadBytes + limits.limitBytes());
    plix::qt::QtDecoder decoder(limits, budget);
    plix::imaging::PictureLoader loader(decoder, window);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::size_t baseline = statusMiB("VmRSS");

    std::vector<std::size_t> walk;
    for (std::size_t i = 0; i < files.size(); ++i) walk.push_back(i);
    for (std::size_t i = files.size(); i-- > 0;) walk.push_back(i);
    for (std::size_t i = 0; i < files.size(); ++i) walk.push_back(i);
    plix::DecodeResult shown;
    QElapsedTimer took;
    took.start();
    for (const std::size_t i : walk) {
        std::vector<std::optional<plix::DecodeResult>> results(3);
        for (std::size_t k = 0; k < results.size(); ++k)
            loader.load(files[(i + k) % files.size()], [&results, k](plix::DecodeResult r) { results[k] = std::move(r); });
        while (!(results[0] && results[1] && results[2])) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("%-28s %s\n", bombs[i].name,
                    results[0]->state == plix::DecodeState::Loaded ? "shown" : ("placeholder: " + results[0]->error).c_str());
        shown = std::move(*results[0]);
    }
    shown = {};
    const std::size_t limitMiB = limits.limitBytes() >> 20, budgetMiB = plix::kReadAheadBytes >> 20;
    std::printf("walk of %zu steps in %.1f s\n", walk.size(), double(took.elapsed()) / 1000.0);
    std::printf("baseline_mib=%zu peak_over_baseline_mib=%zu bound_mib=%zu (limit %zu + budget %zu) "
                "counted_peak_mib=%zu within=%s\n",
                baseline, statusMiB("VmHWM") - baseline, limitMiB + budgetMiB, limitMiB, budgetMiB, budget.peak() >> 20,
                statusMiB("VmHWM") <= baseline + limitMiB + budgetMiB ? "yes" : "NO");
    return 0;
}
