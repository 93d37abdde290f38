// The clipboard, exit, messages and text metrics services on Qt. The clipboard's copies
// come back from its worker through the event loop: waits are for them, with
// a deadline.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_budget.h"
#include "qt/decode/qt_picture.h"
#include "qt/services/qt_clipboard.h"
#include "qt/services/qt_exit.h"
#include "qt/services/qt_fonts.h"
#include "qt/services/qt_messages.h"
#include "qt/services/qt_scheduler.h"
#include "support/fakes.h"

using namespace plix;

namespace {

// In milliseconds, for waitUntil and GatedPicture::waitReached. Both return as soon as their
// condition holds, so the full 20 s is spent only when a test is about to fail.
constexpr int kDeadlineMs = 20000;

// A picture of a pattern of (x, y), not a QtPicture: the clipboard reads it
// pixel by pixel.
class PatternPicture : public Picture {
public:
    PatternPicture(int w, int h, bool translucent) : w_(w), h_(h), translucent_(translucent) {}
    int width() const override { return w_; }
    int height() const override { return h_; }
    std::uint32_t pixel(int x, int y) const override {
        // The colours are not scaled by alpha: at (10, 5) alpha is 70 + 15 = 85, red 50, green 45
        // and blue 15, and at (0, 0) all four are 0. The translucent case therefore covers many
        // alphas, fully transparent included.
        const std::uint32_t alpha = translucent_ ? std::uint32_t((x * 7 + y * 3) % 256) : 255u;
        return alpha << 24 | std::uint32_t(x * 5 % 256) << 16 | std::uint32_t(y * 9 % 256) << 8 | std::uint32_t((x ^ y) % 256);
    }

private:
    int w_, h_;
    bool translucent_;
};

// A picture whose first pixel is read only once the gate opens; counts the
// pixels read.
class GatedPicture : public Picture {
public:
    GatedPicture(int w, int h) : w_(w), h_(h) {}
    int width() const override { return w_; }
    int height() const override { return h_; }
    // The members changed here are mutable because pixel() is const. The caller is the clipboard's
    // worker, while the test thread uses waitReached(), open() and reads.
    std::uint32_t pixel(int x, int y) const override {
        // fetch_add gives the count before this read, so exactly one call sees 0 and stops at the
        // gate, whichever thread makes it. Later calls go straight through, without the lock.
        if (reads.fetch_add(1) == 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            reached_ = true;
            changed_.notify_all();
            // Waiting lets go of the mutex, which waitReached() and open() need. As the predicate
            // is checked first, a gate opened beforehand doesn't block at all.
            changed_.wait(lock, [this] { return open_; });
        }
        // At 1000 x 1000 the largest sum is 1998 (0x7CE): it runs over from blue into green but
        // stays clear of the alpha byte, so every pixel is opaque.
        return 0xFF000000u | std::uint32_t(x + y);
    }
    // True once the first pixel has been asked for, even if that was before this call; false when
    // the deadline passes, so that a worker that doesn't start fails the test instead of hanging
    // it.
    bool waitReached() const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kDeadlineMs), [this] { return reached_; });
    }
    void open() const {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    mutable std::atomic<long> reads{0};

private:
    int w_, h_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool reached_ = false, open_ = false;
};

// The same seed gives the same pixels on every run. Each pixel gets 32 random bits, alpha
// included; the conversion at the end then decides what is left of the alpha: Format_RGB32 makes
// the image opaque, the premultiplied format keeps it.
QImage noise(int w, int h, QImage::Format format, unsigned seed = 5) {
    QImage img(w, h, QImage::Format_ARGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = random();
    }
    return img.convertToFormat(format);
}

PicturePtr pictureOf(const QImage& image) { return std::make_shared<qt::QtPicture>(image); }

// Empty when the clipboard has no data or no PNG. The tests take that to mean that the copy hasn't
// arrived, so they put a text on the clipboard first.
QByteArray clipboardPng() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(QStringLiteral("image/png")) : QByteArray();
}

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

// Runs the event loop between checks; a plain sleep would keep the worker's result from being
// delivered. Returns false at the deadline, hence the ASSERT_TRUE around most calls.
bool waitUntil(const std::function<bool()>& ready) { return QTest::qWaitFor(ready, kDeadlineMs); }

// Lets the event loop run a while, for whatever might still arrive.
void settle(int ms) { QTest::qWait(ms); }

// The pixels of the PNG that differ from the picture's, up to three told.
int differingPixels(const QByteArray& png, const Picture& picture) {
    // Bytes that aren't a PNG decode to a null image of size 0 x 0, which the size check below
    // reports. ARGB32 puts the pixels in the same form as Picture::pixel().
    const QImage back = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    if (back.size() != QSize(picture.width(), picture.height())) {
        ADD_FAILURE() << "the PNG is " << back.width() << " x " << back.height();
        // Not 0, so callers expecting no differences fail here too.
        return -1;
    }
    // Counts every differing pixel: wrong++ is reached only when the two differ, and its old value
    // limits the messages to the first three.
    int wrong = 0;
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
            if (back.pixel(x, y) != picture.pixel(x, y) && wrong++ < 3)
                ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << back.pixel(x, y) << ", not "
                              << picture.pixel(x, y);
    return wrong;
}

}  // namespace

TEST(QtClipboard, OffersThePictureAsAPngOfItsPixels) {
    MemoryBudget budget(kReadAheadBytes);
    qt::QtScheduler scheduler;
    qt::QtClipboard clipboard(budget, scheduler, 4);
    struct Case {
        const char* name;
        PicturePtr picture;
        bool translucent;
    };
    const std::vector<Case> cases = {
        {"opaque, as decoded", pictureOf(noise(700, 520, QImage::Format_RGB32)), false},
        {"translucent, as decoded (premultiplied)", pictureOf(noise(300, 200, QImage::Format_ARGB32_Premultiplied)), true},
        {"one pixel", pictureOf(noise(1, 1, QImage::Format_RGB32)), false},
        {"another kind of picture, opaque", std::make_shared<PatternPicture>(123, 45, false), false},
        {"another kind of picture, translucent", std::make_shared<PatternPicture>(67, 89, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the previous case's PNG off the clipboard; otherwise the wait below would be over
        // at once, with the old picture.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        clipboard.setPicture(c.picture);
        ASSERT_TRUE(waitUntil([] { return !clipboardPng().isEmpty(); }));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        EXPECT_EQ(data->formats(), QStringList{QStringLiteral("image/png")});
        const QByteArray png = clipboardPng();
        // The PNG has an alpha channel just when the picture is translucent; an opaque one is
        // written without it.
        EXPECT_EQ(QImage::fromData(png, "PNG").hasAlphaChannel(), c.translucent);
        EXPECT_EQ(differingPixels(png, *c.picture), 0);
    }

    // Nothing to offer: the clipboard keeps what it has.
    const QByteArray kept = clipboardPng();
    clipboard.setPicture(nullptr);
    clipboard.setPicture(std::make_shared<test::SolidPicture>(0, 0));
    // A copy made by mistake would arrive through the event loop, so the loop has to run before
    // the comparison means anything.
    settle(100);
    EXPECT_EQ(clipboardPng(), kept);
}

TEST(QtClipboard, ANewerPictureStopsTheEncodingOfAnOlderOne) {
    MemoryBudget budget(kReadAheadBytes);
    qt::QtScheduler scheduler;
    qt::QtClipboard clipboard(budget, scheduler, 2);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // A full read would be 1,000,000 pixels, far above the 2,000 allowed below, so an encoding
    // that isn't stopped can't pass unnoticed.
    const auto older = std::make_shared<GatedPicture>(1000, 1000);
    clipboard.setPicture(older);
    ASSERT_TRUE(older->waitReached());  // the worker reads it now
    const PicturePtr newer = pictureOf(noise(64, 48, QImage::Format_RGB32));
    clipboard.setPicture(newer);
    // Opened only after the newer picture is set: the older encoding is certain to be under way,
    // at its first pixel, when it is overtaken.
    older->open();

    ASSERT_TRUE(waitUntil([] { return !clipboardPng().isEmpty(); }));
    // Time for the older picture's PNG to turn up late and replace the newer one, if it were still
    // being made.
    settle(300);
    const QByteArray png = clipboardPng();
    EXPECT_EQ(differingPixels(png, *newer), 0);
    // The older picture was left within a row of where the newer one came.
    EXPECT_LE(older->reads.load(), 2 * 1000);
    // Just the PNG now on the clipboard: the 4 bytes a pixel of both pictures have been given
    // back.
    EXPECT_EQ(budget.heldBy(qt::QtClipboard::kHolder), std::size_t(png.size()));

    // Three at once: only the last one reaches the clipboard.
    for (unsigned seed : {1u, 2u}) clipboard.setPicture(pictureOf(noise(800, 600, QImage::Format_RGB32, seed)));
    const PicturePtr last = pictureOf(noise(30, 20, QImage::Format_RGB32, 3));
    clipboard.setPicture(last);
    // Waiting for a PNG wouldn't do, as the 64 x 48 one is still on offer. Until the last picture
    // is done the budget holds at least that PNG plus 30 * 20 * 4 = 2400 bytes; it falls below
    // that once the new, smaller PNG replaces both.
    ASSERT_TRUE(waitUntil([&] { return budget.heldBy(qt::QtClipboard::kHolder) < 30 * 20 * 4 + std::size_t(png.size()); }));
    settle(300);
    EXPECT_EQ(differingPixels(clipboardPng(), *last), 0);
}

TEST(QtClipboard, APngLargerThanTheWholeBudgetLeavesTheClipboardAsItWas) {
    // Noise hardly compresses: its PNG takes about its 3 bytes a pixel.
    MemoryBudget budget(20000);
    qt::QtScheduler scheduler;
    qt::QtClipboard clipboard(budget, scheduler, 3);
    const PicturePtr large = pictureOf(noise(100, 100, QImage::Format_RGB32));

    // Another program's copy stays.
    QGuiApplication::clipboard()->setText(QStringLiteral("someone else's"));
    clipboard.setPicture(large);
    // The picture is charged as soon as it is set, here 40000 bytes, though that is twice the
    // budget. It is the PNG, about 30000 bytes, that is then turned down.
    EXPECT_EQ(budget.heldBy(qt::QtClipboard::kHolder), 100u * 100u * 4u);
    ASSERT_TRUE(waitUntil([&] { return budget.heldBy(qt::QtClipboard::kHolder) == 0; }));
    settle(100);
    EXPECT_EQ(clipboardText(), QStringLiteral("someone else's"));
    EXPECT_TRUE(clipboardPng().isEmpty());

    // And so does a copy of ours, and its share of the budget.
    const PicturePtr small = std::make_shared<test::SolidPicture>(40, 30, 0xFF336699u);
    clipboard.setPicture(small);
    ASSERT_TRUE(waitUntil([] { return !clipboardPng().isEmpty(); }));
    const QByteArray kept = clipboardPng();
    clipboard.setPicture(large);
    EXPECT_EQ(budget.heldBy(qt::QtClipboard::kHolder), std::size_t(kept.size()) + 100u * 100u * 4u);
    // Back to the kept PNG's size and not to 0: only the failed picture's charge is given back.
    ASSERT_TRUE(waitUntil([&] { return budget.heldBy(qt::QtClipboard::kHolder) == std::size_t(kept.size()); }));
    settle(100);
    EXPECT_EQ(clipboardPng(), kept);
    EXPECT_EQ(differingPixels(clipboardPng(), *small), 0);
}

TEST(QtClipboard, TheBudgetHoldsThePictureWhileEncodedThenThePngUntilTheClipboardLetsItGo) {
    MemoryBudget budget(kReadAheadBytes);
    qt::QtScheduler scheduler;
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    {
        qt::QtClipboard clipboard(budget, scheduler);
        EXPECT_EQ(budget.heldBy(qt::QtClipboard::kHolder), 0u);

        clipboard.setPicture(pictureOf(noise(300, 200, QImage::Format_RGB32, 8)));
        EXPECT_EQ(budget.heldBy(qt::QtClipboard::kHolder), 300u * 200u * 4u);
        ASSERT_TRUE(waitUntil([] { return !clipboardPng().isEmpty(); }));
        // Measured now, because the next copy replaces this PNG and the sums below need its size.
        const std::size_t first = std::size_t(clipboardPng().size());
        EXPECT_EQ(budget.heldBy(qt::QtClipboard::kHolder), first);

        // The next picture while the first copy is on the clipboard: both.
        clipboard.setPicture(pictureOf(noise(400, 100, QImage::Format_RGB32, 9)));
        EXPECT_EQ(budget.heldBy(qt::QtClipboard::kHolder), first + 400u * 100u * 4u);
        ASSERT_TRUE(waitUntil([&] { return budget.heldBy(qt::QtClipboard::kHolder) < first + 400u * 100u * 4u; }));
        // The size tells the new PNG from the first one, which was 300 x 200.
        EXPECT_EQ(QImage::fromData(clipboardPng(), "PNG").size(), QSize(400, 100));
        EXPECT_EQ(budget.heldBy(qt::QtClipboard::kHolder), std::size_t(clipboardPng().size()));

        // Another copy takes the clipboard's place: ours is dropped.
        QGuiApplication::clipboard()->setText(QStringLiteral("after"));
        // Checked without running the event loop: the share is given back during setText itself.
        EXPECT_EQ(budget.heldBy(qt::QtClipboard::kHolder), 0u);

        // Leaves a copy on the clipboard, so that the service's destruction at the end of the
        // block has something to give back.
        clipboard.setPicture(pictureOf(noise(50, 50, QImage::Format_RGB32)));
        ASSERT_TRUE(waitUntil([] { return !clipboardPng().isEmpty(); }));
        EXPECT_GT(budget.heldBy(qt::QtClipboard::kHolder), 0u);
    }
    // The clipboard service gone, nothing is held in its name.
    EXPECT_EQ(budget.heldBy(qt::QtClipboard::kHolder), 0u);
    EXPECT_EQ(budget.held(), 0u);
}

TEST(QtExitDeathTest, EndsTheProcessAtOnceAfterFlushingOutput) {
    // In this style the child process starts the test program afresh and runs this test alone,
    // instead of continuing from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is far shorter than the 256-byte buffer, so it reaches the parent only if exitNow()
    // flushes stderr. The buffer is static because the stream uses it until the process ends.
    EXPECT_EXIT(
        {
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);  // held back until flushed
            std::fputs("last words", stderr);
            qt::QtExit().exitNow();
        },
        ::testing::ExitedWithCode(0), "last words");
}

// The syscall a thread of this process is in now, as /proc tells it (-1: running).
long syscallOf(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    in >> first;
    // The first field is the syscall's number or the word "running". It is empty if the file can't
    // be read, as when the thread is gone.
    return first.empty() || first == "running" ? -1 : std::stol(first);
}

TEST(QtExitDeathTest, EndsTheProcessWhileAnotherThreadWaitsInTheKernel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits only once the reader has given its id and /proc shows it inside read();
    // leaving earlier could miss the case under test. A failed pipe or 10 s without that state
    // aborts, which isn't exit code 0 and fails the test.
    EXPECT_EXIT(
        {
            int fds[2];
            if (::pipe(fds) != 0) std::abort();
            std::atomic<pid_t> reader{0};
            // Reads a pipe nobody writes: it waits in read() for good.
            std::thread([&reader, fd = fds[0]] {
                // The kernel's thread id, which names the directory under /proc/self/task;
                // std::thread's own id wouldn't. No thread has id 0, so 0 stands for not started
                // yet.
                reader = static_cast<pid_t>(::syscall(SYS_gettid));
                char c = 0;
                (void)!::read(fd, &c, 1);
            }).detach();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (reader == 0 || syscallOf(reader) != SYS_read)
                if (std::chrono::steady_clock::now() > deadline) std::abort();
                else std::this_thread::sleep_for(std::chrono::milliseconds(1));
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);  // held back until flushed
            std::fputs("last words, the reader still waiting", stderr);
            qt::QtExit().exitNow();
        },
        ::testing::ExitedWithCode(0), "last words, the reader still waiting");
}

namespace {

std::vector<QMessageBox*> messageBoxes() {
    std::vector<QMessageBox*> boxes;
    // Hidden boxes are left out: one that is closed but not yet deleted is still a top-level
    // widget.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes.push_back(box);
    return boxes;
}

}  // namespace

// A text told shows at once in a box that holds up nothing: the call returns
// with it on show, no modal widget, and the event loop goes on; a later text
// takes the place of the one on show, and once closed the box is gone.
TEST(QtMessages, ShowsTheTextInABoxThatBlocksNothing) {
    const std::string saveText = "位置を保存できませんでした: 設定フォルダーに書き込めません";
    const std::string readText = "位置を読み込めませんでした: 設定ファイルが大きすぎます";
    {
        qt::QtMessages messages;
        messages.tell(saveText);
        std::vector<QMessageBox*> boxes = messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->text().toStdString(), saveText);
        EXPECT_EQ(boxes[0]->windowTitle().toStdString(), saveText);
        EXPECT_EQ(boxes[0]->windowModality(), Qt::NonModal);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        bool ran = false;
        // A zero timer fires only when the event loop gets a turn, so ran shows that the open box
        // doesn't hold it up.
        QTimer::singleShot(0, [&] { ran = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000)) << "the event loop goes on";
        messages.tell(readText);
        ASSERT_EQ(messageBoxes().size(), 1u);
        EXPECT_EQ(messageBoxes()[0]->text().toStdString(), readText);
        // QPointer turns null when the box is destroyed, so the deletion can be waited for without
        // touching a dead object.
        QPointer<QMessageBox> box = messageBoxes()[0];
        box->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 5000)) << "closed, it is deleted";
        // Told again after the earlier box was deleted, so a new one must be made. It stays open
        // to the end of the block, where the service's destructor has to remove it.
        messages.tell(saveText);
        ASSERT_EQ(messageBoxes().size(), 1u);
    }
    EXPECT_TRUE(messageBoxes().empty()) << "the box goes with the service";
}

TEST(QtFonts, AJapaneseGothicStandsInForTheMissingWindowsFont) {
    const QString stand = qt::fontFamilyFor(QStringLiteral("ＭＳ Ｐゴシック"));
    if (QFontDatabase::hasFamily(QStringLiteral("ＭＳ Ｐゴシック"))) GTEST_SKIP() << "the original font is installed";
    if (!QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")) &&
        !QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK JP")))
        GTEST_SKIP() << "no Japanese Gothic installed";
    EXPECT_TRUE(stand == QStringLiteral("IPAPGothic") || stand == QStringLiteral("Noto Sans CJK JP")) << stand.toStdString();

    const QFont f = qt::resolveFont({"ＭＳ Ｐゴシック", 11.25, true});
    // QFontInfo gives the family really used for drawing, whereas QFont::family() would just
    // repeat the one asked for.
    EXPECT_EQ(QFontInfo(f).family(), stand);
    // 11.25 has an exact binary form, and a size rounded to whole points would fail here.
    EXPECT_DOUBLE_EQ(f.pointSizeF(), 11.25);
    EXPECT_TRUE(f.bold());
    // Installed and unnamed families are kept.
    EXPECT_EQ(qt::resolveFont({}).family(), QGuiApplication::font().family());
}
