// The picture loader on its worker threads, with the real decoder and the
// window thread's event loop. Waits are for events, with a deadline.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "imaging/picture_loader.h"
#include "imaging/pixel_pool.h"
#include "platform/posix_filesystem.h"
#include "platform/services.h"
#include "qt/decode/qt_decoder.h"
#include "qt/decode/qt_picture.h"
#include "qt/services/qt_scheduler.h"
#include "support/gif_maker.h"
#include "support/temp_dir.h"

using plix::DecodeResult;
using plix::DecodeState;
using plix::qt::QtDecoder;
using plix::imaging::PictureLoader;
using plix::qt::QtPicture;
namespace fs = std::filesystem;

namespace {

constexpr int kDeadlineMs = 20000;

// A folder of the loader tests' own.
struct TempDir : plix::test::TempDir {
    TempDir() : plix::test::TempDir("loader") {}
};

std::string write(const std::string& path, const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    return path;
}

QImage solid(int w, int h, QRgb rgb) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(rgb);
    return image;
}

// Noise, which JPEG cannot squeeze: the file is large and slow to decode.
QImage noise(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = random() | 0xFF000000u;
    }
    return image;
}

// Bytes this process has read from files so far.
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// The window thread's scheduler, counting what is posted to it.
class CountingScheduler : public plix::IScheduler {
public:
    TimerId start(int ms, std::function<void()> tick) override { return real_.start(ms, std::move(tick)); }
    void stop(TimerId id) override { real_.stop(id); }
    void setInterval(TimerId id, int ms) override { real_.setInterval(id, ms); }
    void post(std::function<void()> task) override {
        ++posts;
        real_.post(std::move(task));
    }
    std::atomic<int> posts{0};

private:
    plix::qt::QtScheduler real_;
};

// What one load delivered, and where.
struct Delivery {
    std::optional<DecodeResult> result;
    bool onWindowThread = false;
};

PictureLoader::Done deliverTo(Delivery& d) {
    return [&d](DecodeResult r) {
        d.onWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        d.result = std::move(r);
    };
}

bool waitUntil(const std::function<bool()>& ready) { return QTest::qWaitFor(ready, kDeadlineMs); }

// Until ready, without handing the event loop a turn (nothing posted runs).
bool spinUntil(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (!ready())
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::yield();
    return true;
}

TEST(PictureLoader, ResultsArriveThroughThePostOnTheWindowThread) {
    TempDir dir;
    struct Case {
        std::string path;
        DecodeState state;
        const char* error;
        bool stamped;
    };
    const std::vector<Case> cases = {
        {write(dir.file("red.jpg"), solid(640, 480, qRgb(255, 0, 0)), "jpeg"), DecodeState::Loaded, "", true},
        {write(dir.file("green.bmp"), solid(700, 500, qRgb(0, 255, 0)), "bmp"), DecodeState::Loaded, "", true},
        {write(dir.file("blue.jpg"), solid(800, 600, qRgb(0, 0, 255)), "jpeg"), DecodeState::Loaded, "", true},
        {dir.file("missing.gif"), DecodeState::Failed, "cannot open: No such file or directory", false},
    };
    std::ofstream(dir.file("text.jpg")) << "not a picture";
    CountingScheduler window;
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    PictureLoader loader(decoder, window);
    std::vector<Delivery> got(cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) loader.load(cases[i].path, deliverTo(got[i]));
    loader.load(dir.file("text.jpg"), deliverTo(got.back()));

    ASSERT_TRUE(waitUntil([&] {
        for (const Delivery& d : got)
            if (!d.result) return false;
        return true;
    }));
    EXPECT_EQ(window.posts, int(got.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        const DecodeResult& r = *got[i].result;
        EXPECT_TRUE(got[i].onWindowThread);
        EXPECT_EQ(r.state, cases[i].state);
        EXPECT_EQ(r.error, cases[i].error);
        struct stat st{};
        if (cases[i].stamped && ::stat(cases[i].path.c_str(), &st) == 0) {
            EXPECT_EQ(r.stamp, plix::stampOf(st));
        }
        else EXPECT_FALSE(r.stamp);
        if (r.state != DecodeState::Loaded) continue;
        // Already in the format the window paints, so nothing is converted there.
        EXPECT_EQ(static_cast<const QtPicture&>(*r.picture).image().format(), QImage::Format_RGB32);
    }
    EXPECT_EQ(got.back().result->error, "unknown format");
    EXPECT_TRUE(got.back().result->stamp);
}

TEST(PictureLoader, ACancelledTicketsDoneNeverRuns) {
    TempDir dir;
    const std::string small = write(dir.file("small.bmp"), solid(300, 200, qRgb(1, 2, 3)), "bmp");
    CountingScheduler window;
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    PictureLoader loader(decoder, window, 1);
    Delivery posted, queued, after;

    // Its result is already posted when the ticket is cancelled.
    const auto first = loader.load(small, deliverTo(posted));
    ASSERT_TRUE(spinUntil([&] { return window.posts == 1; }));
    loader.cancel(first);
    // Still queued behind another when cancelled.
    loader.load(small, deliverTo(after));
    const auto second = loader.load(small, deliverTo(queued));
    loader.cancel(second);
    loader.cancel(second);  // twice, and a ticket never given, are ignored
    loader.cancel(9999);
    Delivery last;
    loader.load(small, deliverTo(last));

    ASSERT_TRUE(waitUntil([&] { return last.result.has_value(); }));
    EXPECT_TRUE(after.result);
    EXPECT_FALSE(posted.result);
    EXPECT_FALSE(queued.result);
}

// With the part the window shows first asked for, a JPEG's part comes on the
// window's thread before its whole picture, both of the whole picture's size;
// asked for that part alone, it is the result. A ticket cancelled once its
// part is there hears nothing more.
TEST(PictureLoader, AJpegsFirstPartComesBeforeItsWholeOnTheWindowThread) {
    TempDir dir;
    const std::string photo = write(dir.file("photo.jpg"), noise(1600, 1200), "jpeg", 90);
    CountingScheduler window;
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    PictureLoader loader(decoder, window);
    const plix::Viewport view{false, 1, 0, 0, 320 * plix::kTwipsPerPixel, 200 * plix::kTwipsPerPixel};
    std::vector<std::pair<plix::PicturePtr, bool>> parts;  // and whether the whole had come before
    Delivery whole, alone;
    loader.load(photo, plix::FirstPart{view},
                [&](plix::PicturePtr p) {
                    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                    parts.emplace_back(std::move(p), whole.result.has_value());
                },
                deliverTo(whole));
    loader.load(photo, plix::FirstPart{view, plix::FirstPart::Mode::Alone}, nullptr, deliverTo(alone));
    ASSERT_TRUE(waitUntil([&] { return whole.result && alone.result; }));
    ASSERT_FALSE(parts.empty());
    for (const auto& [part, late] : parts) {
        EXPECT_FALSE(late);
        EXPECT_EQ(part->width(), 1600);
        EXPECT_FALSE(plix::isWhole(*part));
        EXPECT_TRUE(part->known().contains({0, 0, 320, 200}));
    }
    ASSERT_EQ(whole.result->state, DecodeState::Loaded);
    EXPECT_TRUE(plix::isWhole(*whole.result->picture));
    ASSERT_EQ(alone.result->state, DecodeState::Loaded);
    EXPECT_FALSE(plix::isWhole(*alone.result->picture));
    EXPECT_EQ(alone.result->picture->pixel(100, 100), whole.result->picture->pixel(100, 100));

    Delivery cancelled;
    bool partCame = false;
    PictureLoader::Ticket ticket = 0;
    ticket = loader.load(photo, plix::FirstPart{view},
                         [&](plix::PicturePtr) {
                             partCame = true;
                             loader.cancel(ticket);
                         },
                         deliverTo(cancelled));
    ASSERT_TRUE(waitUntil([&] { return partCame; }));
    Delivery after;
    loader.load(photo, deliverTo(after));
    ASSERT_TRUE(waitUntil([&] { return after.result.has_value(); }));
    EXPECT_FALSE(cancelled.result);
}

// A decode given up on half way reads no more of its file: cancelled, or
// with the loader destroyed under it (as when the window closes).
TEST(PictureLoader, AnAbandonedDecodeStopsAtItsNextRead) {
    TempDir dir;
    const std::string big = write(dir.file("noise.jpg"), noise(2400, 2400), "jpeg", 100);
    const long long size = static_cast<long long>(fs::file_size(big));
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "loader destroyed" : "ticket cancelled");
        CountingScheduler window;
        plix::MemoryBudget budget(plix::kReadAheadBytes);
        QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
        auto loader = std::make_unique<PictureLoader>(decoder, window, 1);
        Delivery abandoned;
        const long long before = bytesRead();
        ASSERT_GE(before, 0) << "no I/O accounting in /proc/self/io";
        const auto ticket = loader->load(big, deliverTo(abandoned));
        // The picture's memory is taken just before the pixels are decoded.
        ASSERT_TRUE(spinUntil([&] { return decoder.pixels().heldBytes() > 0; }));
        if (destroy) {
            loader.reset();
        } else {
            loader->cancel(ticket);
            ASSERT_TRUE(waitUntil([&] { return decoder.pixels().heldBytes() == 0; }));
        }
        ASSERT_TRUE(decoder.pixels().settle());  // unmapped on the pool's own thread
        EXPECT_EQ(decoder.pixels().heldBytes(), 0u);
        // Once through for its markers, then far less than the whole file for pixels.
        EXPECT_LT(bytesRead() - before, size + size / 2);
        if (loader) {  // the worker is free again; anything it posted came before
            Delivery next;
            loader->load(dir.file("none.jpg"), deliverTo(next));
            ASSERT_TRUE(waitUntil([&] { return next.result.has_value(); }));
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(abandoned.result);
    }
}

TEST(PictureLoader, ADecodeOverItsTimeBoundFails) {
    TempDir dir;
    const std::string big = write(dir.file("noise.jpg"), noise(1600, 1600), "jpeg", 100);
    CountingScheduler window;
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    PictureLoader loader(decoder, window, 1, std::chrono::milliseconds(1));
    Delivery got;
    loader.load(big, deliverTo(got));
    ASSERT_TRUE(waitUntil([&] { return got.result.has_value(); }));
    EXPECT_EQ(got.result->state, DecodeState::Failed);
    EXPECT_EQ(got.result->error, "took too long");
    EXPECT_TRUE(got.result->stamp);
    ASSERT_TRUE(decoder.pixels().settle());
    EXPECT_EQ(decoder.pixels().heldBytes(), 0u);
}

TEST(PictureLoader, PixelMemoryGoesBackOnceThePicturesAreDropped) {
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(write(dir.file(std::to_string(i) + ".bmp"), solid(1000, 800 + 10 * i, qRgb(i, 0, 0)), "bmp"));
    CountingScheduler window;
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    PictureLoader loader(decoder, window);
    std::vector<Delivery> got(files.size());
    for (int round = 0; round < 2; ++round) {  // the second round may reuse the first one's memory
        for (std::size_t i = 0; i < files.size(); ++i) {
            got[i] = {};
            loader.load(files[i], deliverTo(got[i]));
        }
        ASSERT_TRUE(waitUntil([&] {
            for (const Delivery& d : got)
                if (!d.result) return false;
            return true;
        }));
        EXPECT_GE(decoder.pixels().heldBytes(), files.size() * 1000 * 800 * 4);
        for (Delivery& d : got) {
            ASSERT_EQ(d.result->state, DecodeState::Loaded) << d.result->error;
            d.result.reset();  // the pictures are dropped
        }
        ASSERT_TRUE(decoder.pixels().settle());  // unmapped on the pool's own thread
        EXPECT_EQ(decoder.pixels().heldBytes(), 0u);
    }
}

// The reads a decode asks of its files, each where it starts and how many
// bytes came, by file.
struct ReadLog {
    std::mutex mutex;
    std::map<std::string, int> opens;
    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> reads;
};

class RecordingBytes : public plix::imaging::ByteSource {
public:
    RecordingBytes(std::shared_ptr<const ByteSource> file, std::string path, ReadLog& log)
        : file_(std::move(file)), path_(std::move(path)), log_(log) {}
    std::int64_t size() const override { return file_->size(); }
    std::int64_t readAt(std::int64_t at, unsigned char* to, std::int64_t n) const override {
        const std::int64_t got = file_->readAt(at, to, n);
        std::lock_guard<std::mutex> lock(log_.mutex);
        log_.reads[path_].emplace_back(at, got);
        return got;
    }

private:
    std::shared_ptr<const ByteSource> file_;
    std::string path_;
    ReadLog& log_;
};

plix::imaging::FileOpener recordingOpener(ReadLog& log) {
    return [&log](const std::string& path) {
        plix::imaging::OpenedFile file = plix::imaging::openRegularFile(path);
        std::lock_guard<std::mutex> lock(log.mutex);
        ++log.opens[path];
        if (file.bytes) file.bytes = std::make_shared<RecordingBytes>(std::move(file.bytes), path, log);
        return file;
    };
}

std::string writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Each file is opened once a load and read in whole blocks of the buffered
// source (the last one the file's end), none of its bytes twice: the header
// with the pixels, and a JPEG's part shown first with its whole, decoded
// beside it from the same bytes. The blocks held for it count in the
// budget's decodes until the decode is done.
TEST(PictureLoader, EachFileIsReadOnceALoadInFewBigReads) {
    TempDir dir;
    plix::test::GifRecipe gif;
    gif.width = 600;
    gif.height = 400;
    gif.loops = 0;
    for (std::uint8_t f : {1, 2, 3}) gif.frames.push_back(plix::test::gifFill(gif, f));
    struct Case {
        const char* name;
        std::string path;
        bool part;  // the part shown first asked for before the whole
        int width;
    };
    const std::vector<Case> cases = {
        {"bmp", write(dir.file("photo.bmp"), noise(1200, 900), "bmp"), true, 1200},
        {"gif", writeBytes(dir.file("moving.gif"), plix::test::makeGif(gif)), true, 600},
        {"ico", write(dir.file("icon.ico"), noise(256, 256), "ico"), false, 256},
        {"jpeg", write(dir.file("photo.jpg"), noise(2000, 1500), "jpeg", 95), true, 2000},
    };
    ReadLog log;
    CountingScheduler window;
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    QtDecoder decoder(plix::imaging::DecodeLimits::mebibytes(PLIX_DECODE_LIMIT_MB), budget, 1.0, recordingOpener(log));
    PictureLoader loader(decoder, window);
    const plix::Viewport view{false, 1, 0, 0, 320 * plix::kTwipsPerPixel, 200 * plix::kTwipsPerPixel};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Delivery done;
        if (c.part)
            loader.load(c.path, plix::FirstPart{view}, [](plix::PicturePtr) {}, deliverTo(done));
        else
            loader.load(c.path, deliverTo(done));
        ASSERT_TRUE(waitUntil([&] { return done.result.has_value(); }));
        ASSERT_EQ(done.result->state, DecodeState::Loaded) << done.result->error;
        EXPECT_EQ(done.result->picture->width(), c.width);
        ASSERT_TRUE(waitUntil([&] { return budget.heldBy(plix::MemoryBudget::kDecodes) == 0; }));

        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_EQ(log.opens[c.path], 1);
        const std::int64_t size = std::int64_t(fs::file_size(c.path));
        const std::int64_t block = plix::imaging::BufferedBytes::kBlockBytes;
        std::vector<std::pair<std::int64_t, std::int64_t>> reads = log.reads[c.path];
        EXPECT_LE(std::int64_t(reads.size()), (size + block - 1) / block);
        std::sort(reads.begin(), reads.end());
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const auto [at, got] = reads[i];
            EXPECT_EQ(at % block, 0) << "read " << i << " at " << at;
            EXPECT_EQ(got, std::min(block, size - at)) << "read " << i << " at " << at;
            if (i > 0) {
                EXPECT_LT(reads[i - 1].first, at) << "read twice at " << at;
            }
        }
    }
}

// Given where the files are opened (the file lanes, in the viewer), the
// loader opens each file there once, its part decoded alone and its whole
// alike, and queues their decodes only once it is open; an open not begun
// when its ticket is cancelled is never made.
TEST(PictureLoader, FilesAreOpenedOnceWhereTheLoaderIsToldBeforeTheirDecodes) {
    TempDir dir;
    const std::string photo = write(dir.file("photo.jpg"), noise(1600, 1200), "jpeg", 90);
    const std::string other = write(dir.file("other.bmp"), solid(300, 200, qRgb(0, 255, 0)), "bmp");
    struct Call {
        std::string path;
        std::function<void()> run;
        std::shared_ptr<std::atomic<bool>> dropped;
    };
    std::vector<Call> calls;  // run here, on the test's thread, when it says
    CountingScheduler window;
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    QtDecoder decoder(PLIX_DECODE_LIMIT_MB, budget);
    PictureLoader loader(decoder, window, 2, PictureLoader::kDefaultTimeBound,
                         [&calls](const std::string& path, std::function<void()> run,
                                  std::shared_ptr<std::atomic<bool>> dropped) {
                             calls.push_back({path, std::move(run), std::move(dropped)});
                         });
    const plix::Viewport view{false, 1, 0, 0, 320 * plix::kTwipsPerPixel, 200 * plix::kTwipsPerPixel};
    int parts = 0;
    Delivery whole, cancelled;
    loader.load(photo, plix::FirstPart{view}, [&parts](plix::PicturePtr) { ++parts; }, deliverTo(whole));
    const PictureLoader::Ticket dropped = loader.load(other, deliverTo(cancelled));
    ASSERT_EQ(calls.size(), 2u) << "one open a file, the part's and the whole's decodes together";
    EXPECT_EQ(calls[0].path, photo);
    EXPECT_EQ(calls[1].path, other);
    QCoreApplication::processEvents();
    EXPECT_FALSE(whole.result) << "nothing decoded before its file is open";

    loader.cancel(dropped);
    EXPECT_TRUE(*calls[1].dropped);
    EXPECT_FALSE(*calls[0].dropped);
    calls[0].run();
    ASSERT_TRUE(waitUntil([&] { return whole.result.has_value(); }));
    EXPECT_EQ(whole.result->state, DecodeState::Loaded) << whole.result->error;
    EXPECT_GT(parts, 0);
    EXPECT_EQ(calls.size(), 2u) << "the decodes opened nothing more";
    EXPECT_FALSE(cancelled.result);
}

}  // namespace

namespace {

// A JPEG read ahead by its first part alone comes with its file's bytes
// kept, every block read once; the decode of its whole from them opens and
// reads nothing of the file, and makes the picture the file makes. The bytes
// count in the budget's decodes only while a decode holds them.
TEST(PictureLoader, AWholeDecodedFromTheBytesKeptAheadReadsNothingOfTheFile) {
    TempDir dir;
    const std::string photo = write(dir.file("photo.jpg"), noise(2000, 1500), "jpeg", 95);
    const std::int64_t size = std::int64_t(fs::file_size(photo));
    ReadLog log;
    CountingScheduler window;
    plix::MemoryBudget budget(plix::kReadAheadBytes);
    QtDecoder decoder(plix::imaging::DecodeLimits::mebibytes(PLIX_DECODE_LIMIT_MB), budget, 1.0, recordingOpener(log));
    PictureLoader loader(decoder, window);
    const plix::Viewport view{false, 1, 0, 0, 320 * plix::kTwipsPerPixel, 200 * plix::kTwipsPerPixel};

    Delivery ahead;
    loader.load(photo, plix::FirstPart{view, plix::FirstPart::Mode::Alone}, nullptr, deliverTo(ahead));
    ASSERT_TRUE(waitUntil([&] { return ahead.result.has_value(); }));
    ASSERT_EQ(ahead.result->state, DecodeState::Loaded) << ahead.result->error;
    ASSERT_FALSE(plix::isWhole(*ahead.result->picture));
    ASSERT_NE(ahead.result->kept, nullptr);
    EXPECT_EQ(std::int64_t(ahead.result->kept->bytes()), size);
    ASSERT_TRUE(waitUntil([&] { return budget.heldBy(plix::MemoryBudget::kDecodes) == 0; }));
    std::size_t readsAhead = 0;
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_EQ(log.opens[photo], 1);
        readsAhead = log.reads[photo].size();
        std::int64_t bytes = 0;
        for (const auto& [at, got] : log.reads[photo]) bytes += got;
        EXPECT_EQ(bytes, size);  // each byte once
    }

    Delivery whole, plain;
    loader.loadKept(photo, ahead.result->kept, std::nullopt, nullptr, deliverTo(whole));
    EXPECT_GE(budget.heldBy(plix::MemoryBudget::kDecodes), ahead.result->kept->bytes());  // the decode holds them
    ASSERT_TRUE(waitUntil([&] { return whole.result.has_value(); }));
    ASSERT_EQ(whole.result->state, DecodeState::Loaded) << whole.result->error;
    EXPECT_TRUE(plix::isWhole(*whole.result->picture));
    EXPECT_EQ(whole.result->kept, nullptr);
    EXPECT_EQ(whole.result->stamp, ahead.result->stamp);
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_EQ(log.opens[photo], 1);
        EXPECT_EQ(log.reads[photo].size(), readsAhead);
    }
    loader.load(photo, deliverTo(plain));
    ASSERT_TRUE(waitUntil([&] { return plain.result.has_value(); }));
    ASSERT_EQ(plain.result->state, DecodeState::Loaded);
    for (const auto& [x, y] : {std::pair{0, 0}, {1000, 750}, {1999, 1499}})
        EXPECT_EQ(whole.result->picture->pixel(x, y), plain.result->picture->pixel(x, y));
    ahead = {};
    whole = {};
    plain = {};
    ASSERT_TRUE(waitUntil([&] { return budget.heldBy(plix::MemoryBudget::kDecodes) == 0; }));
}

}  // namespace
