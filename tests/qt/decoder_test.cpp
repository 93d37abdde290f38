/*
 * Feeds a picture decoder with files built in memory, whole, cut short or patched, and checks how
 * each decode ends. The helpers encode or assemble the bytes; the tests write them to a temporary
 * folder or pass them straight in, then look at the state, the reason, the size and single pixels.
 * Well-formed BMP variants carry their expected pixels with them and serve twice, whole and cut at
 * every byte. One test starts this same program again as a child, which decodes a single file
 * during static initialisation and prints a hash instead of running tests. The last tests follow
 * the pixel memory that a decoder keeps between pictures.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bmp_maker.h"
#include "imaging/pixel_pool.h"
#include "platform/services.h"
#include "qt/decode/qt_decoder.h"
#include "support/plain_decoder.h"
#include "qt/decode/qt_picture.h"
#include "support/spawn.h"
#include "support/temp_dir.h"


using plix::DecodeResult;
using plix::DecodeState;
using plix::Picture;
using plix::qt::QtDecoder;
using plix::qt::QtPicture;
using plix::test::BmpCompression;
using plix::test::BmpFixture;
using plix::test::BmpHeader;
using plix::test::makeBmp;
using plix::test::patched16;
using plix::test::patched32;
namespace fs = std::filesystem;

namespace {

// QtDecoder as the viewer makes it, counting in a budget of the viewer's size
// (or budgetBytes) of its own.
class ViewerDecoder : private plix::test::BudgetFirst, public QtDecoder {
public:
    // Bases are built in the order they are declared, so the budget of BudgetFirst exists before
    // QtDecoder is handed it and is destroyed after QtDecoder. Swapping the two bases would break
    // that.
    explicit ViewerDecoder(int limitMiB = PLIX_DECODE_LIMIT_MB, std::size_t budgetBytes = plix::kReadAheadBytes)
        : BudgetFirst(budgetBytes), QtDecoder(limitMiB, budget) {}
};

// ------------------------------------------------------------------ helpers

std::uint64_t hashOf(const Picture& p) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the size and every pixel
    auto mix = [&h](std::uint32_t v) {
        // Shifting the bytes out, lowest first, makes the hash independent of the machine's byte
        // order.
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    // The size goes in first, so that pictures with the same run of pixels but other dimensions,
    // such as 2 x 8 and 4 x 4, get different hashes.
    mix(std::uint32_t(p.width()));
    mix(std::uint32_t(p.height()));
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) mix(p.pixel(x, y));
    return h;
}

// When started as the child of the determinism test: decode one file, print
// the hash of its pixels and leave before any test runs.
[[maybe_unused]] const bool childMode = [] {
    // This initialiser runs before main, hence before GoogleTest starts any test. Without the
    // variable it returns at once and the program is an ordinary test run.
    const char* path = std::getenv("PLIX_DECODER_HASH_OF");
    if (!path) return false;
    ViewerDecoder decoder;
    const DecodeResult r = decoder.decodeFile(path);
    // A failed decode prints a hash of all zeros. BmpFilesDecodeAlikeWhateverTheHeapHeld relies on
    // that line to tell a failure from a picture.
    std::printf("hash=%016llx\n", static_cast<unsigned long long>(r.picture ? hashOf(*r.picture) : 0));
    // _Exit neither flushes the stdio buffers nor runs static destructors, so without this flush
    // the line could be lost when stdout is a pipe.
    std::fflush(stdout);
    std::_Exit(0);
}();

// A folder of the decoder tests' own.
struct TempDir : plix::test::TempDir {
    TempDir() : plix::test::TempDir("decoder") {}
};

void writeFile(const std::string& path, const QByteArray& bytes) {
    // Opening the stream this way truncates the file, so a test can write one name over and over,
    // and a shorter content leaves no tail of the longer one before it.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.constData(), bytes.size());
}

// A negative quality leaves the writer at its own default. A failed write is reported here, with
// the format's name, so that callers can use the bytes straight away.
QByteArray encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

QImage solid(int w, int h, QRgb argb) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(argb);
    return image;
}

// Left half red, right half blue.
QImage halves(int w, int h) {
    // w / 2 rounds down, so the middle column of an odd width is blue. At 40 wide, columns 0 to 19
    // are red and 20 to 39 blue.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

// A GIF of 8-bit codes with a clear code every 100 pixels, so that the code
// table never grows: every code is one byte. Colour index i of the table is
// gifColour(i). Each frame covers the whole screen.
QRgb gifColour(int i) {
    static const QRgb first[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    // Only the first four indices have a colour of their own; the other 124 entries of the table
    // are black.
    return i < 4 ? first[i] : qRgb(0, 0, 0);
}

// Each entry of frameColours adds one frame filled with that colour index. An empty list gives a
// header and a trailer with no frame between them, as the zero.gif case uses it. The indices must
// stay below 128, where the control codes begin.
QByteArray makeGif(int w, int h, const std::vector<int>& frameColours) {
    QByteArray g("GIF89a");
    auto u16 = [&g](int v) {
        g.append(char(v & 0xFF));
        g.append(char((v >> 8) & 0xFF));
    };
    u16(w);
    u16(h);
    // The low three bits hold 6, and the table has 2 to the power of 6 + 1 entries, which is why
    // 128 colours have to follow.
    g.append(char(0xF6));  // a global table of 128 entries
    g.append(char(0));
    g.append(char(0));
    for (int i = 0; i < 128; ++i) {
        g.append(char(qRed(gifColour(i))));
        g.append(char(qGreen(gifColour(i))));
        g.append(char(qBlue(gifColour(i))));
    }
    for (int colour : frameColours) {
        g.append("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // 100 ms, no transparency
        g.append(',');
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        g.append(char(0));
        g.append(char(7));  // codes of 8 bits: clear 128, end 129
        QByteArray codes;
        for (int i = 0; i < w * h; ++i) {
            // The reader adds a table entry for each code after the first one behind a clear.
            // Entries start at 130, so 100 pixels fill them up to 228. The code size would grow to
            // 9 bits only as the table reaches 256, so whole bytes remain valid codes.
            if (i % 100 == 0) codes.append(char(128));
            codes.append(char(colour));
        }
        codes.append(char(129));
        // GIF data goes in blocks of at most 255 bytes, each with its length in front. A 30 x 20
        // frame has 600 pixel codes, 6 clears and 1 end, 607 in all, hence blocks of 255, 255 and
        // 97.
        for (qsizetype at = 0; at < codes.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, codes.size() - at);
            g.append(char(n));
            g.append(codes.mid(at, n));
        }
        // A block of length zero ends the frame's data; without it the next frame's bytes would be
        // read as more codes.
        g.append(char(0));
    }
    g.append(';');
    return g;
}

// A JPEG with an Exif segment holding only the orientation tag.
QByteArray withOrientation(const QByteArray& jpeg, int orientation) {
    // The bytes are 8 of TIFF header, 2 of entry count, 12 for the one entry and 4 for the offset
    // of a next directory, 26 in all. "II" makes every number little-endian, although the JPEG
    // segment around it is big-endian.
    const char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,                 // little-endian, first IFD at 8
                         1, 0,                                        // one entry
                         0x12, 0x01, 3, 0, 1, 0, 0, 0,                // Orientation, SHORT, count 1
                         char(orientation), 0, 0, 0, 0, 0, 0, 0};     // value; no next IFD
    QByteArray app1("\xFF\xE1", 2);
    // The segment length counts itself and the six-byte Exif name but not the marker: 2 + 6 + 26
    // is 34.
    const int length = 2 + 6 + int(sizeof tiff);
    app1.append(char(length >> 8));
    app1.append(char(length & 0xFF));
    app1.append("Exif\0\0", 6);
    app1.append(tiff, sizeof tiff);
    // The segment goes right behind the two-byte start marker, ahead of whatever the writer put
    // there.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// The first bytes of another format, then filler: what the decoder sees of it.
QByteArray startingWith(const char* head, int length) { return QByteArray(head, length) + QByteArray(200, '\x5a'); }

// A 24-bit BMP header (no pixels) declaring this size.
QByteArray bmpHeader(int w, int h) {
    QByteArray b(54, '\0');
    auto put32 = [&b](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    // The file size of 70 matches the 16 filler bytes appended below, so only the declared width
    // and height disagree with what the file holds.
    put32(2, 54 + 16);
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(w));
    put32(22, std::uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    return b + QByteArray(16, '\x7f');
}

// A 32-bit BMP with a V4 header, no compression and an alpha mask, every pixel
// argb. Qt's reader announces Format_RGB32 for it and decodes Format_ARGB32.
QByteArray bmpV4WithAlpha(int w, int h, QRgb argb) {
    // The file header takes 14 bytes and the V4 header 108, so the pixels start at 122. The
    // compression field stays zero although masks are filled in further down.
    QByteArray b(14 + 108, '\0');
    auto put32 = [&b](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(14 + 108 + w * h * 4));
    put32(10, 14 + 108);
    put32(14, 108);
    put32(18, std::uint32_t(w));
    put32(22, std::uint32_t(h));
    b[26] = 1;
    b[28] = 32;
    put32(14 + 40, 0x00FF0000);  // red, green, blue and alpha masks
    put32(14 + 44, 0x0000FF00);
    put32(14 + 48, 0x000000FF);
    put32(14 + 52, 0xFF000000);
    // Blue, green, red and alpha in this order read as a little-endian word that the masks above
    // take apart again. Four-byte pixels need no row padding, and as all of them are equal the
    // bottom-up row order does not matter.
    for (int i = 0; i < w * h; ++i) {
        b.append(char(qBlue(argb)));
        b.append(char(qGreen(argb)));
        b.append(char(qRed(argb)));
        b.append(char(qAlpha(argb)));
    }
    return b;
}

// The SOF0 segment of a JPEG from QImageWriter, patched to declare w x h.
QByteArray jpegDeclaring(QByteArray jpeg, int w, int h) {
    // Behind the marker come two bytes of length and one of precision, so the height lies at +5
    // and the width at +7, high byte first. The compressed data is left as it was and still
    // describes the small picture.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0", 2);
    EXPECT_GT(sof, 0);
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 0xFF);
    return jpeg;
}

// The result must hold a picture, and one made by QtDecoder, since the cast is not checked. The
// reference is good only while something still holds that picture.
const QImage& imageOf(const DecodeResult& r) { return static_cast<const QtPicture&>(*r.picture).image(); }

int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// The default tolerance of 40 per channel leaves room for JPEG losses and still tells red from
// blue. Alpha counts as well, so an opaque pixel does not pass for a translucent one.
bool near(std::uint32_t argb, QRgb expected, int tolerance = 40) { return channelDistance(argb, expected) <= tolerance; }

// Decodes off the test's thread and gives up waiting after a while, so that a
// file that would block the decoder fails the test instead of hanging it.
DecodeResult decodeWithin(QtDecoder& decoder, const std::string& path, std::chrono::seconds bound, bool* timedOut) {
    // The task is shared so that it outlives whichever of the two threads is done with it first.
    // The decoder is captured by reference, which holds because this function does not return
    // before the decode has ended.
    auto task = std::make_shared<std::packaged_task<DecodeResult()>>([&decoder, path] { return decoder.decodeFile(path); });
    std::future<DecodeResult> done = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    *timedOut = done.wait_for(bound) != std::future_status::ready;
    if (*timedOut) {
        // A reader blocked on a FIFO: give it a writer, and so an end.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open of a FIFO for writing fails when nobody is reading it, so there may
        // be no descriptor to close.
        if (fd >= 0) ::close(fd);
    }
    // This waits for the decode even after a timeout. The bound only decides whether *timedOut is
    // set and the blocked reader is released.
    return done.get();
}

// Every regular file under dir, sorted.
std::vector<fs::path> filesUnder(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    // Directory iteration has no defined order; sorting lets every run take the files in the same
    // one.
    std::sort(files.begin(), files.end());
    return files;
}

// Each file ends as a picture of a sane size or as a failure with a reason,
// in a bounded time.
void decodesOrFailsCleanly(const std::vector<fs::path>& files) {
    // One decoder serves the whole list, so a file is decoded in the state the earlier ones left
    // behind.
    ViewerDecoder decoder;
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.string());
        const auto start = std::chrono::steady_clock::now();
        const DecodeResult r = decoder.decodeFile(f.string());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 10.0);
        if (r.state == DecodeState::Loaded) {
            // A fatal assertion leaves only this function, and with it the rest of the list; the
            // calling test goes on.
            ASSERT_TRUE(r.picture);
            EXPECT_GT(r.picture->width(), 0);
            EXPECT_GT(r.picture->height(), 0);
            // These two formats are the only ones a picture may come in, whatever depth or palette
            // the file had.
            const QImage::Format format = imageOf(r).format();
            EXPECT_TRUE(format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied);
            hashOf(*r.picture);  // every pixel can be read
        } else {
            EXPECT_FALSE(r.picture);
            EXPECT_FALSE(r.error.empty());
        }
    }
}

// ------------------------------------------------------------ BMP variants

struct Variant {
    const char* name;
    BmpFixture bmp;
};

// The masks stand in the order red, green, blue, alpha, and a zero mask means the channel is
// absent. Here red has the top five bits, green the middle six and blue the low five; k555 gives
// green five and leaves the top bit unused.
constexpr std::array<std::uint32_t, 4> k565 = {0xF800, 0x07E0, 0x001F, 0};
constexpr std::array<std::uint32_t, 4> k555 = {0x7C00, 0x03E0, 0x001F, 0};

// Every depth, compression, header and row order a reader meets in BMP files
// that follow the format, with the pixels each must decode to.
std::vector<Variant> goodBmpVariants() {
    using H = BmpHeader;
    using C = BmpCompression;
    // The widths matter because BMP rows are padded to four bytes: 33 one-bit pixels need 5 bytes
    // and take 8, one 24-bit pixel needs 3 and takes 4, and six of them need 18 and take 20. A
    // reader that gets the padding wrong shifts the rows after the first one it read.
    return {
        {"1 bit", makeBmp({.bits = 1})},
        {"1 bit, white on black", makeBmp({.bits = 1, .palette = {0xFFFFFF, 0x000000}})},
        {"1 bit, 1 wide", makeBmp({.width = 1, .height = 5, .bits = 1})},
        {"1 bit, 33 wide", makeBmp({.width = 33, .height = 3, .bits = 1})},
        {"4 bits", makeBmp({.bits = 4})},
        {"4 bits, 3 colours", makeBmp({.bits = 4, .paletteSize = 3})},
        {"4 bits, 3 wide", makeBmp({.width = 3, .height = 4, .bits = 4})},
        {"8 bits, count 0 for all 256", makeBmp({.width = 13, .bits = 8})},
        {"8 bits, count 256", makeBmp({.bits = 8, .colorsUsed = 256})},
        {"8 bits, 20 colours", makeBmp({.bits = 8, .paletteSize = 20})},
        {"8 bits, 1 wide 1 high", makeBmp({.width = 1, .height = 1, .bits = 8})},
        {"8 bits, top-down", makeBmp({.bits = 8, .topDown = true})},
        {"8 bits, OS/2 core header", makeBmp({.bits = 8, .header = H::Core})},
        {"4 bits, OS/2 core header", makeBmp({.width = 5, .bits = 4, .header = H::Core})},
        {"8 bits, V4 header", makeBmp({.bits = 8, .header = H::V4})},
        {"8 bits, V5 header", makeBmp({.bits = 8, .header = H::V5})},
        {"RLE8", makeBmp({.width = 20, .bits = 8, .compression = C::Rle8})},
        {"RLE8 with holes", makeBmp({.width = 11, .bits = 8, .compression = C::Rle8, .rleHoles = true})},
        {"RLE4", makeBmp({.width = 21, .bits = 4, .compression = C::Rle4})},
        {"RLE4 with holes", makeBmp({.width = 11, .bits = 4, .compression = C::Rle4, .rleHoles = true})},
        {"16 bits 555", makeBmp({.bits = 16})},
        {"16 bits 555 as bit fields", makeBmp({.width = 3, .bits = 16, .compression = C::BitFields, .masks = k555})},
        {"16 bits 565", makeBmp({.bits = 16, .compression = C::BitFields, .masks = k565})},
        {"16 bits 565, with a palette", makeBmp({.bits = 16, .compression = C::BitFields, .masks = k565, .paletteSize = 16})},
        {"16 bits 565, V5 header", makeBmp({.bits = 16, .header = H::V5, .compression = C::BitFields, .masks = k565})},
        {"24 bits", makeBmp({.bits = 24})},
        {"24 bits, 1 wide", makeBmp({.width = 1, .height = 3, .bits = 24})},
        {"24 bits, 6 wide", makeBmp({.width = 6, .height = 3, .bits = 24})},
        {"24 bits, top-down", makeBmp({.width = 5, .bits = 24, .topDown = true})},
        {"24 bits, with a palette", makeBmp({.bits = 24, .paletteSize = 7})},
        {"24 bits, OS/2 core header", makeBmp({.bits = 24, .header = H::Core})},
        {"32 bits", makeBmp({.bits = 32})},
        {"32 bits, top-down", makeBmp({.width = 7, .bits = 32, .topDown = true})},
        {"32 bits, bit fields", makeBmp({.bits = 32, .compression = C::BitFields, .masks = {0xFF00, 0xFF0000, 0xFF000000, 0}})},
        {"32 bits, V4 with alpha", makeBmp({.bits = 32, .header = H::V4, .compression = C::BitFields,
                                            .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}})},
        {"32 bits, V5 with alpha first", makeBmp({.bits = 32, .header = H::V5, .compression = C::BitFields,
                                                 .masks = {0xFF000000, 0xFF0000, 0xFF00, 0xFF}})},
    };
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Compared premultiplied, as the picture keeps them: a transparent pixel has no colour.
int pixelDistance(std::uint32_t got, std::uint32_t want) { return channelDistance(qPremultiply(got), qPremultiply(want)); }

// How many pixels of r differ from the fixture's, unless accepted; the first one in *first.
int mismatches(const DecodeResult& r, const BmpFixture& bmp, const std::function<bool(std::uint32_t)>& accepted,
               std::string* first) {
    // The caller has to have checked that the picture is as large as the fixture, as the loop runs
    // over the fixture's size. *first is written for the first bad pixel only, so it stays empty
    // when there is none.
    int bad = 0;
    for (int y = 0; y < bmp.height; ++y)
        for (int x = 0; x < bmp.width; ++x) {
            const std::uint32_t got = r.picture->pixel(x, y), want = bmp.at(x, y);
            // A pixel counts as right when it is close to the fixture's, or when the caller
            // accepts the value itself. The accepted test sees the straight colour, not the
            // premultiplied one.
            if (pixelDistance(got, want) <= bmp.tolerance || accepted(got)) continue;
            if (bad++ == 0) {
                char text[80];
                std::snprintf(text, sizeof text, "(%d,%d) is %08x, not %08x", x, y, got, want);
                *first = text;
            }
        }
    return bad;
}

TEST(QtDecoder, BmpVariantsDecodeToTheirPixels) {
    TempDir dir;
    ViewerDecoder decoder;
    for (const Variant& v : goodBmpVariants()) {
        SCOPED_TRACE(v.name);
        writeFile(dir.file("variant.bmp"), v.bmp.bytes);
        const DecodeResult r = decoder.decodeFile(dir.file("variant.bmp"));
        ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
        ASSERT_EQ(r.picture->width(), v.bmp.width);
        ASSERT_EQ(r.picture->height(), v.bmp.height);
        std::string first;
        // No stray value is accepted here: the files are complete, so each pixel must be the
        // fixture's own within its tolerance.
        EXPECT_EQ(mismatches(r, v.bmp, [](std::uint32_t) { return false; }, &first), 0) << first;
    }
}

// A file cut anywhere fails, or shows the pixels it still holds and the rest
// as cleared memory shows them: black, transparent or index 0. Every cut is
// decoded from memory, some also from a file, which seeks and ends differently.
TEST(QtDecoder, TruncatedBmpVariantsShowWhatTheyHoldAndClearedRest) {
    TempDir dir;
    const std::string file = dir.file("cut.bmp");
    ViewerDecoder decoder;
    for (const Variant& v : goodBmpVariants()) {
        const std::size_t n = v.bmp.bytes.size(), data = v.bmp.pixelOffset;
        const std::uint32_t indexZero = v.bmp.indexZero;
        // Which cleared value shows depends on the variant: opaque black without alpha, zero with
        // it, and the first palette colour where the cleared rows are read as index 0.
        const auto cleared = [indexZero](std::uint32_t p) { return p == 0xFF000000u || p == 0 || p == indexZero; };
        // The assertions are fatal only to this lambda, so after a bad cut the next one is still
        // tried.
        const auto check = [&](const DecodeResult& r) {
            if (r.state == DecodeState::Failed) {
                EXPECT_FALSE(r.error.empty());
                return;
            }
            ASSERT_EQ(r.picture->width(), v.bmp.width);
            ASSERT_EQ(r.picture->height(), v.bmp.height);
            std::string first;
            EXPECT_EQ(mismatches(r, v.bmp, cleared, &first), 0) << first;
        };
        for (std::size_t cut = 1; cut < n; ++cut) {  // the files are small: cut at every byte
            SCOPED_TRACE(std::string(v.name) + ", cut at " + std::to_string(cut) + " of " + std::to_string(n));
            // The part gets a vector of exactly its own length instead of a pointer into the full
            // file, so the bytes behind the cut are not there to be read by mistake.
            const std::vector<std::uint8_t> part(v.bmp.bytes.begin(), v.bmp.bytes.begin() + std::ptrdiff_t(cut));
            check(decoder.decodeBytes(part.data(), cut));
            // Besides every sixteenth cut, the seven around the start of the pixels also go
            // through a file: with the pixels at 54, those are cuts 51 to 57.
            if (cut % 16 == 0 || (cut + 4 > data && cut < data + 4)) {
                writeFile(file, part);
                check(decoder.decodeFile(file));
            }
        }
    }
}

struct OddBmp {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // False means that either end will do, a picture or a failure with a reason. Set it only where
    // no picture may come out.
    bool mustFail = false;
};

// The same file with its pixel data replaced, the sizes in the headers kept true.
std::vector<std::uint8_t> withPixelData(const BmpFixture& bmp, std::vector<std::uint8_t> data) {
    // Offset 34 is the image size field of a 40-byte info header, so the fixture must have at
    // least that header; an OS/2 core header has no such field. Width, height and compression stay
    // as they were, and the new data may hold too much or too little for them.
    std::vector<std::uint8_t> b(bmp.bytes.begin(), bmp.bytes.begin() + std::ptrdiff_t(bmp.pixelOffset));
    b.insert(b.end(), data.begin(), data.end());
    b = patched32(b, 2, std::uint32_t(b.size()));
    return patched32(b, 34, std::uint32_t(data.size()));
}

// Used for RLE pairs: {255, 3} forty times asks for 10200 pixels of a picture that has 64.
std::vector<std::uint8_t> repeated(std::vector<std::uint8_t> piece, int times) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// Broken and unusual BMP files: bad fields, palettes that do not fit, sizes
// beyond reason, offsets outside the file and RLE streams that overrun.
std::vector<OddBmp> oddBmpFiles() {
    using H = BmpHeader;
    using C = BmpCompression;
    // The patches below go by position in the file: pixel offset at 10, header size at 14, width
    // at 18, height at 22, planes at 26, bit count at 28, compression at 30 and colour count at
    // 46. An OS/2 core header has a 16-bit width at 18 instead, so that case uses patched16.
    const BmpFixture rgb = makeBmp({.bits = 24}), pal8 = makeBmp({.bits = 8});
    const BmpFixture rle8 = makeBmp({.width = 8, .height = 8, .bits = 8, .compression = C::Rle8});
    const BmpFixture rle4 = makeBmp({.width = 8, .height = 8, .bits = 4, .compression = C::Rle4});
    const std::uint32_t end = std::uint32_t(rgb.bytes.size());
    // In the RLE cases a pair is a count and a value. After a zero count, 0 ends the line, 1 ends
    // the picture, 2 moves by the two bytes that follow, and a larger number announces that many
    // literal pixels. {200, 1, 0, 1} is thus a run of 200 in a row of 8, then the end.
    return {
        // Header fields
        {"bit count 7", patched16(pal8.bytes, 28, 7)},
        {"bit count 0", patched16(rgb.bytes, 28, 0)},
        {"bit count 64", patched16(rgb.bytes, 28, 64)},
        {"planes 0", patched16(rgb.bytes, 26, 0)},
        {"planes 2", patched16(rgb.bytes, 26, 2)},
        {"header size 41", patched32(rgb.bytes, 14, 41)},
        {"header size 0", patched32(rgb.bytes, 14, 0)},
        {"header size beyond the file", patched32(rgb.bytes, 14, 100000)},
        {"file size 0", patched32(rgb.bytes, 2, 0)},
        {"file size 4 GiB", patched32(rgb.bytes, 2, 0xFFFFFFFF)},
        {"compression unknown", patched32(rgb.bytes, 30, 99)},
        {"compression JPEG, bytes of none", patched32(rgb.bytes, 30, 4)},
        {"compression PNG, bytes of none", patched32(rgb.bytes, 30, 5)},
        {"bit fields on 24 bits", patched32(rgb.bytes, 30, 3)},
        {"bit fields on 8 bits", patched32(pal8.bytes, 30, 3)},
        {"bit fields all zero", makeBmp({.bits = 16, .compression = C::BitFields, .masks = {}}).bytes},
        {"bit fields overlapping", makeBmp({.bits = 16, .compression = C::BitFields, .masks = {0xFFFF, 0xFFFF, 0xFFFF, 0}}).bytes},
        {"bit fields with gaps", makeBmp({.bits = 32, .compression = C::BitFields, .masks = {0xF0F0, 0x0F0F0000, 0x1, 0}}).bytes},
        {"bit fields of 10 and 11 bits", makeBmp({.bits = 32, .compression = C::BitFields,
                                                  .masks = {0xFFE00000, 0x001FFC00, 0x000003FF, 0}}).bytes},
        {"16 bits with 4-bit alpha", makeBmp({.bits = 16, .header = H::V4, .compression = C::BitFields,
                                              .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}}).bytes},
        {"V5 colour profile beyond the file",
         patched32(patched32(makeBmp({.bits = 24, .header = H::V5}).bytes, 14 + 112, 0x7FFFFF00), 14 + 116, 0xFFFF)},
        // Palettes
        {"8 bits, index beyond 4 colours", makeBmp({.bits = 8, .paletteSize = 4, .indexLimit = 256}).bytes},
        {"4 bits, index beyond 3 colours", makeBmp({.bits = 4, .paletteSize = 3, .indexLimit = 16}).bytes},
        {"1 bit, one colour", makeBmp({.bits = 1, .paletteSize = 1, .indexLimit = 2}).bytes},
        {"8 bits, 300 colours", makeBmp({.bits = 8, .paletteSize = 300, .indexLimit = 256}).bytes},
        {"4 bits, count 17 in a 16-colour file", patched32(makeBmp({.bits = 4}).bytes, 46, 17)},
        {"colour count 2^31", patched32(pal8.bytes, 46, 0x80000000)},
        {"colour count 2^32 - 1", patched32(pal8.bytes, 46, 0xFFFFFFFF)},
        {"2 bits with a palette", patched16(makeBmp({.width = 16, .bits = 4, .paletteSize = 4}).bytes, 28, 2)},
        // Sizes
        {"width 0", patched32(rgb.bytes, 18, 0), true},
        {"height 0", patched32(rgb.bytes, 22, 0), true},
        {"OS/2 width 0", patched16(makeBmp({.bits = 24, .header = H::Core}).bytes, 18, 0), true},
        {"width -9", patched32(rgb.bytes, 18, std::uint32_t(-9))},
        {"height -2^31", patched32(rgb.bytes, 22, 0x80000000), true},
        {"width 2^31 - 1", patched32(rgb.bytes, 18, 0x7FFFFFFF), true},
        {"100000 x 100000", patched32(patched32(rgb.bytes, 18, 100000), 22, 100000), true},
        {"30000 x 30000, over the limit", patched32(patched32(rgb.bytes, 18, 30000), 22, 30000), true},
        {"3000 x 2000 from 200 bytes", patched32(patched32(rgb.bytes, 18, 3000), 22, 2000)},
        {"pixel offset beyond the file", patched32(rgb.bytes, 10, end + 1000)},
        {"pixel offset 2^32 - 1", patched32(rgb.bytes, 10, 0xFFFFFFFF)},
        {"pixel offset inside the header", patched32(rgb.bytes, 10, 20)},
        {"pixel offset inside the palette", patched32(pal8.bytes, 10, 14 + 40 + 100)},
        // RLE streams
        {"RLE on top-down rows", makeBmp({.bits = 8, .compression = C::Rle8, .topDown = true}).bytes},
        {"RLE8 on 4 bits", patched32(rle4.bytes, 30, 1)},
        {"RLE4 on 8 bits", patched32(rle8.bytes, 30, 2)},
        {"RLE8 on 24 bits", patched32(rgb.bytes, 30, 1)},
        {"RLE8 run past the row", withPixelData(rle8, {200, 1, 0, 1})},
        {"RLE8 runs past the picture", withPixelData(rle8, repeated({255, 3}, 40))},
        {"RLE4 runs past the picture", withPixelData(rle4, repeated({255, 0x12}, 40))},
        {"RLE8 absolute run past the row", withPixelData(rle8, repeated({0, 200}, 1))},
        {"RLE8 absolute run past the file", withPixelData(rle8, {0, 100, 1, 2, 3})},
        {"RLE4 absolute run past the file", withPixelData(rle4, {0, 100, 0x12})},
        {"RLE8 delta beyond the picture", withPixelData(rle8, {0, 2, 255, 255, 1, 1, 0, 1})},
        {"RLE8 delta cut short", withPixelData(rle8, {0, 2, 1})},
        {"RLE8 without an end", withPixelData(rle8, {4, 1})},
        {"RLE8 of ends of line only", withPixelData(rle8, repeated({0, 0}, 100))},
        {"RLE8 of nothing", withPixelData(rle8, {})},
    };
}

TEST(QtDecoder, OddAndBrokenBmpFilesEndCleanly) {
    TempDir dir;
    ViewerDecoder decoder;
    for (const OddBmp& odd : oddBmpFiles()) {
        SCOPED_TRACE(odd.name);
        const std::string file = dir.file("odd.bmp");
        writeFile(file, odd.bytes);
        decodesOrFailsCleanly({file});
        // decodesOrFailsCleanly accepts both ends, so a file that must not load is decoded once
        // more here and has to fail.
        if (odd.mustFail) {
            EXPECT_EQ(decoder.decodeFile(file).state, DecodeState::Failed);
        }
    }
}

TEST(QtDecoder, GdkPixbufTestImagesEndCleanly) {
    const fs::path dir = "/usr/libexec/installed-tests/gdk-pixbuf/test-images";
    // The skip also leaves the test, so filesUnder is not run on a missing folder, where its
    // iterator would throw.
    if (!fs::is_directory(dir)) GTEST_SKIP() << "gdk-pixbuf-tests is not installed";
    decodesOrFailsCleanly(filesUnder(dir));
}

// ----------------------------------------------------------- the four formats

TEST(QtDecoder, EachFormatLoadsByItsBytesWhateverTheName) {
    TempDir dir;
    const QImage red = solid(30, 20, qRgb(255, 0, 0));
    QByteArray cur = encode(red, "ico");
    cur[2] = 2;  // the same directory marked as a cursor
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Names and contents are mixed on purpose: a JPEG called .bmp, a GIF called .jpg, unknown
    // extensions and none. All hold the same red 30 x 20 picture, so one set of checks fits them.
    const Case cases[] = {
        {"a.bmp", encode(red, "bmp")},
        {"a.jpg", encode(red, "jpeg", 95)},
        {"a.gif", makeGif(30, 20, {0})},
        {"a.ico", encode(red, "ico")},
        {"a.cur", cur},
        {"jpeg-inside.acg", encode(red, "jpeg", 95)},
        {"bmp-inside.acg", encode(red, "bmp")},
        {"jpeg-inside.bmp", encode(red, "jpeg", 95)},
        {"gif-inside.jpg", makeGif(30, 20, {0})},
        {"no-extension", encode(red, "bmp")},
    };
    ViewerDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file(c.name), c.bytes);
        const DecodeResult r = decoder.decodeFile(dir.file(c.name));
        ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
        EXPECT_EQ(r.picture->width(), 30);
        EXPECT_EQ(r.picture->height(), 20);
        EXPECT_TRUE(near(r.picture->pixel(15, 10), qRgb(255, 0, 0))) << std::hex << r.picture->pixel(15, 10);
        // The icon and the cursor have to come out without alpha too, since their red is opaque.
        // The translucent icon further down must get the premultiplied format instead.
        EXPECT_EQ(imageOf(r).format(), QImage::Format_RGB32);  // opaque
    }
}

TEST(QtDecoder, AnimatedGifGivesItsFirstFrame) {
    const QByteArray gif = makeGif(40, 30, {2, 0, 1});  // blue, red, green
    ViewerDecoder decoder;
    const DecodeResult r = decoder.decodeBytes(reinterpret_cast<const unsigned char*>(gif.constData()), std::size_t(gif.size()));
    ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
    // Index 2 is blue. A decoder that went on to the second or third frame would show red or
    // green, and one that mixed frames could differ between the two corners.
    EXPECT_EQ(r.picture->pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(r.picture->pixel(39, 29), 0xFF0000FFu);
}

TEST(QtDecoder, TranslucentPicturesArePremultipliedAndReadBackStraight) {
    const QByteArray ico = encode(solid(16, 16, qRgba(255, 0, 0, 128)), "ico");
    ViewerDecoder decoder;
    const DecodeResult r = decoder.decodeBytes(reinterpret_cast<const unsigned char*>(ico.constData()), std::size_t(ico.size()));
    ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
    // Stored premultiplied, red at alpha 128 is 255 * 128 / 255 = 128, the word 0x80800000.
    // pixel() has to undo that and give red 255 again; the tolerance of 2 covers the rounding on
    // the way.
    EXPECT_EQ(imageOf(r).format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(near(r.picture->pixel(8, 8), qRgba(255, 0, 0, 128), 2)) << std::hex << r.picture->pixel(8, 8);
}

TEST(QtDecoder, DecodeBytesSniffsTheSameWay) {
    const QByteArray bmp = encode(solid(5, 4, qRgb(0, 255, 0)), "bmp");
    const QByteArray png = encode(solid(5, 4, qRgb(0, 255, 0)), "png");
    ViewerDecoder decoder;
    auto decode = [&decoder](const QByteArray& b) {
        return decoder.decodeBytes(reinterpret_cast<const unsigned char*>(b.constData()), std::size_t(b.size()));
    };
    const DecodeResult good = decode(bmp);
    ASSERT_EQ(good.state, DecodeState::Loaded) << good.error;
    EXPECT_EQ(good.picture->pixel(4, 3), 0xFF00FF00u);
    const DecodeResult fromPng = decode(png);
    ASSERT_EQ(fromPng.state, DecodeState::Loaded) << fromPng.error;
    EXPECT_EQ(fromPng.picture->pixel(4, 3), 0xFF00FF00u);
    // The PNG signature and its header chunk take 33 bytes, so 40 keep the size readable but no
    // complete chunk after it. The format is recognisable, yet there is nothing to show.
    EXPECT_EQ(decode(png.left(40)).state, DecodeState::Failed);
    EXPECT_EQ(decode(bmp.left(1)).state, DecodeState::Failed);
    // No bytes at all, with a null pointer, must end as a failure like the rest.
    EXPECT_EQ(decoder.decodeBytes(nullptr, 0).state, DecodeState::Failed);
}

// ------------------------------------------------------------ bad and odd files

TEST(QtDecoder, BadAndOddFilesFail) {
    TempDir dir;
    const QImage red = solid(30, 20, qRgb(255, 0, 0));
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* why;  // the start of the reason
    };
    // The literals with zero bytes in them need their length beside them, or they would end at the
    // first zero. The JPEG declares 65000 x 65000, which at four bytes a pixel is 16.9 GB.
    const Case cases[] = {
        {"empty.jpg", QByteArray(), "empty file"},
        {"one-byte.bmp", QByteArray("B"), "unknown format"},
        {"text.jpg", QByteArray("just some words, not a picture\n"), "unknown format"},
        {"png-header-only.bmp", startingWith("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), ""},
        {"tiff.bmp", startingWith("II*\0\x08\0\0\0", 8), "unknown format"},
        {"tiff-big-endian.jpg", startingWith("MM\0*\0\0\0\x08", 8), "unknown format"},
        {"icns.bmp", startingWith("icns\0\0\x01\0ic08", 12), "unknown format"},
        {"webp.jpg", startingWith("RIFF\0\x01\0\0WEBPVP8 ", 16), "damaged header"},
        {"psd.bmp", startingWith("8BPS\0\x01\0\0\0\0\0\0\0\x03", 14), "unknown format"},
        {"os2-array.bmp", startingWith("BA\x5c\0\0\0", 6), "unknown format"},
        {"huge.bmp", bmpHeader(100000, 100000), ""},
        {"huge-jpeg.jpg", jpegDeclaring(encode(red, "jpeg"), 65000, 65000), "too large"},
        {"zero-width.jpg", jpegDeclaring(encode(red, "jpeg"), 0, 20), ""},
        {"zero.gif", makeGif(0, 0, {}), ""},
        {"header-only.jpg", encode(red, "jpeg").left(3), ""},
    };
    ViewerDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file(c.name), c.bytes);
        const DecodeResult r = decoder.decodeFile(dir.file(c.name));
        EXPECT_EQ(r.state, DecodeState::Failed);
        EXPECT_FALSE(r.picture);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. An empty reason matches any text: those cases must fail, but the wording is left
        // open.
        EXPECT_EQ(r.error.rfind(c.why, 0), 0u) << r.error;
    }
}

TEST(QtDecoder, OnlyRegularFilesAreOpened) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("x.jpg").c_str(), 0600), 0);
    fs::create_directory(dir.file("x.gif"));
    ViewerDecoder decoder;
    bool timedOut = false;
    // Opening a FIFO for reading waits for a writer, and none ever comes here. The decode
    // therefore runs on another thread with a bound of five seconds.
    const DecodeResult fifo = decodeWithin(decoder, dir.file("x.jpg"), std::chrono::seconds(5), &timedOut);
    EXPECT_FALSE(timedOut) << "opening a FIFO blocked";
    EXPECT_EQ(fifo.state, DecodeState::Failed);
    EXPECT_EQ(fifo.error, "not a regular file");
    const DecodeResult folder = decoder.decodeFile(dir.file("x.gif"));
    EXPECT_EQ(folder.state, DecodeState::Failed);
    EXPECT_EQ(folder.error, "not a regular file");
    const DecodeResult missing = decoder.decodeFile(dir.file("missing.bmp"));
    EXPECT_EQ(missing.state, DecodeState::Failed);
    EXPECT_EQ(missing.error.rfind("cannot open", 0), 0u) << missing.error;
}

TEST(QtDecoder, NamesThatAreNotUtf8Open) {
    TempDir dir;
    // The byte 0xFF never occurs in UTF-8, so a name taken through a QString as UTF-8 would come
    // back changed and the file would not be found. The path has to reach the system byte for
    // byte.
    const std::string name = dir.file("\xff\xfe\x82\xa0 picture.bmp");  // Latin-1 and Shift_JIS bytes
    writeFile(name, encode(solid(7, 3, qRgb(0, 0, 255)), "bmp"));
    ViewerDecoder decoder;
    const DecodeResult r = decoder.decodeFile(name);
    ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
    EXPECT_EQ(r.picture->width(), 7);
    EXPECT_EQ(r.picture->pixel(6, 2), 0xFF0000FFu);
}

TEST(QtDecoder, TruncatedFilesEndAsPictureOrFailure) {
    const QImage picture = halves(64, 48);
    QByteArray ico = encode(picture, "ico");
    const std::vector<std::pair<const char*, QByteArray>> formats = {
        {"bmp", encode(picture, "bmp")},
        {"jpeg", encode(picture, "jpeg", 90)},
        {"progressive jpeg", [&picture] {
             // encode() cannot ask for progressive scans, so this entry sets up its own writer.
             QByteArray bytes;
             QBuffer buffer(&bytes);
             buffer.open(QIODevice::WriteOnly);
             QImageWriter writer(&buffer, "jpeg");
             writer.setProgressiveScanWrite(true);
             writer.write(picture);
             return bytes;
         }()},
        {"gif", makeGif(64, 48, {0, 2})},
        {"ico", ico},
    };
    ViewerDecoder decoder;
    for (const auto& [format, bytes] : formats) {
        const qsizetype n = bytes.size();
        // The small cuts end inside or just behind the headers: 2 bytes are the BMP or JPEG start,
        // 6 the GIF signature or the icon directory's head, 13 the GIF screen descriptor and 54
        // the whole BMP header. The others fall within the data or near its end.
        for (qsizetype cut : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(6), qsizetype(13), qsizetype(30),
                              qsizetype(54), n / 4, n / 2, n - 200, n - 1}) {
            SCOPED_TRACE(std::string(format) + " cut at " + std::to_string(cut) + " of " + std::to_string(n));
            const QByteArray part = bytes.left(cut);
            const DecodeResult r =
                decoder.decodeBytes(reinterpret_cast<const unsigned char*>(part.constData()), std::size_t(part.size()));
            if (r.state == DecodeState::Loaded) {
                // A picture from a cut file keeps the size its header declares; missing data must
                // not make it smaller.
                EXPECT_EQ(r.picture->width(), 64);
                EXPECT_EQ(r.picture->height(), 48);
                hashOf(*r.picture);
            } else {
                EXPECT_FALSE(r.error.empty());
            }
        }
    }
}

// Rows a short BMP lacks are cleared, not left as whatever the memory held;
// also when the reader decodes another format than it announced.
TEST(QtDecoder, TruncatedBmpShowsClearedRows) {
    struct Case {
        const char* name;
        QByteArray bmp;
        // header is where the pixels start and rowBytes the length of one stored row. Both widths
        // give multiples of four, 192 and 256, so there is no padding to add.
        qsizetype header, rowBytes;
        std::uint32_t pixel, cleared;
    };
    const Case cases[] = {
        {"24-bit", encode(solid(64, 64, qRgb(255, 255, 255)), "bmp"), 54, 64 * 3, 0xFFFFFFFFu, 0xFF000000u},
        {"32-bit with alpha", bmpV4WithAlpha(64, 64, qRgba(255, 255, 255, 200)), 14 + 108, 64 * 4, 0xC8FFFFFFu, 0},
    };
    ViewerDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // BMP rows are stored from the bottom up, so the first 16 in the file are rows 63 to 48 of
        // the picture. For the 24-bit case the part is 54 + 192 * 16 = 3126 bytes long.
        const QByteArray part = c.bmp.left(c.header + c.rowBytes * 16);  // the bottom 16 rows of 64
        const DecodeResult r =
            decoder.decodeBytes(reinterpret_cast<const unsigned char*>(part.constData()), std::size_t(part.size()));
        ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
        EXPECT_TRUE(near(r.picture->pixel(10, 63), c.pixel, 1)) << std::hex << r.picture->pixel(10, 63);
        EXPECT_TRUE(near(r.picture->pixel(10, 48), c.pixel, 1));
        // The rows above have no data in the file. They must match the cleared value exactly,
        // opaque black without alpha and zero with it, whereas the stored pixels may be off by one
        // from premultiplying.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(r.picture->pixel(x, y), c.cleared) << x << "," << y;
    }
}

std::string hashInChild(const std::string& file, const char* perturb) {
    // Runs this same program with the file's name in the environment, so that childMode decodes it
    // and prints the hash. It takes a new process because glibc reads MALLOC_PERTURB_ at startup;
    // from then on allocated and freed memory is filled with a pattern made from that value.
    std::string text;
    plix::test::runProcess({"/proc/self/exe"}, text,
                           {.env = {std::string("MALLOC_PERTURB_=") + perturb, "PLIX_DECODER_HASH_OF=" + file},
                            .stdoutFd = -1, .stdoutFile = {}, .quiet = false, .closeInChild = {}});
    return text;
}

// Whatever pixels a short or broken file leaves undefined come out the same
// on every run: from cleared memory, never from what the heap held before.
TEST(QtDecoder, BmpFilesDecodeAlikeWhateverTheHeapHeld) {
    TempDir dir;
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 4, y * 4, 128));
    const QByteArray plain = encode(picture, "bmp");
    const QByteArray withAlpha = bmpV4WithAlpha(64, 64, qRgba(10, 20, 30, 40));
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        bool loads;  // known to load (else it may fail alike)
    };
    auto shortOf = [](const QByteArray& b) {
        // A third of the file leaves about 21 of the 64 rows in both cases, so most of the picture
        // comes from memory the file never fills.
        return std::vector<std::uint8_t>(b.begin(), b.begin() + b.size() / 3);
    };
    std::vector<Case> cases = {{"short", shortOf(plain), true}, {"short with alpha", shortOf(withAlpha), true}};
    // Files that must fail have no pixels to compare, so they are left out.
    for (const OddBmp& odd : oddBmpFiles())
        if (!odd.mustFail) cases.push_back({odd.name, odd.bytes, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("alike.bmp");
        writeFile(file, c.bytes);
        const std::string a = hashInChild(file, "85");
        // Without this check a child that did not start would pass, because two empty outputs are
        // equal as well.
        ASSERT_EQ(a.rfind("hash=", 0), 0u) << a;
        if (c.loads) {
            EXPECT_NE(a, "hash=0000000000000000\n");  // it did load
        }
        // 85 and 170 are 0x55 and 0xAA, each the other with all bits flipped. Any byte of leftover
        // memory in the picture would therefore differ between the two runs and change the hash.
        EXPECT_EQ(a, hashInChild(file, "170"));
    }
}

// --------------------------------------------------------------- orientation

TEST(QtDecoder, JpegIsShownUprightByItsExifOrientation) {
    struct Case {
        int orientation;
        int width, height;
        QRgb topLeft, bottomRight;
    };
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    // A quarter turn swaps width and height. Under orientation 6 the stored pixel (x, y) goes to
    // (19 - y, x), so the blue pixel (38, 1) ends at (18, 38), the very point checked near the
    // bottom right.
    const Case cases[] = {
        {1, 40, 20, red, blue},   // as stored
        {3, 40, 20, blue, red},   // half a turn
        {6, 20, 40, red, blue},   // a quarter clockwise: the left edge on top
        {8, 20, 40, blue, red},   // a quarter anticlockwise: the right edge on top
    };
    const QByteArray jpeg = encode(halves(40, 20), "jpeg", 95);
    ViewerDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const QByteArray bytes = withOrientation(jpeg, c.orientation);
        const DecodeResult r = decoder.decodeBytes(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
        ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
        EXPECT_EQ(r.picture->width(), c.width);
        EXPECT_EQ(r.picture->height(), c.height);
        EXPECT_TRUE(near(r.picture->pixel(1, 1), c.topLeft)) << std::hex << r.picture->pixel(1, 1);
        EXPECT_TRUE(near(r.picture->pixel(c.width - 2, c.height - 2), c.bottomRight));
    }
}

// -------------------------------------------------------------- size limit

TEST(QtDecoder, ThirtySixMegapixelsLoadUnderTheDefaultLimitOnly) {
    TempDir dir;
    writeFile(dir.file("big.jpg"), encode(halves(7360, 4912), "jpeg", 50));
    ViewerDecoder byDefault;
    const DecodeResult r = byDefault.decodeFile(dir.file("big.jpg"));
    ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
    EXPECT_EQ(r.picture->width(), 7360);
    EXPECT_EQ(r.picture->height(), 4912);
    // The halves meet at column 3680, so column 7000 is blue. A picture decoded only in part would
    // most likely not have the right colour this far down.
    EXPECT_TRUE(near(r.picture->pixel(7000, 4000), qRgb(0, 0, 255)));

    // 7360 x 4912 at four bytes a pixel is 144,609,280 bytes, about 138 MiB, more than twice this
    // limit.
    ViewerDecoder small(64);
    const DecodeResult refused = small.decodeFile(dir.file("big.jpg"));
    EXPECT_EQ(refused.state, DecodeState::Failed);
    EXPECT_EQ(refused.error, "too large");
}

// --------------------------------------------------------- bounded work

// A progressive JPEG from QImageWriter, its frame header patched to declare
// w x h and `emptyScans` scans of no data put before its end.
QByteArray progressiveJpeg(int w, int h, int emptyScans) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(halves(64, 48)));
    // The frame header of a progressive JPEG has the marker FFC2 where a baseline one has FFC0, so
    // jpegDeclaring would not find it. The layout behind the marker is the same.
    const qsizetype sof = bytes.indexOf("\xFF\xC2", 2);
    EXPECT_GT(sof, 0);
    bytes[sof + 5] = char(h >> 8);
    bytes[sof + 6] = char(h & 0xFF);
    bytes[sof + 7] = char(w >> 8);
    bytes[sof + 8] = char(w & 0xFF);
    // The length field of 8 counts itself, the number of components, two bytes for the one
    // component and three for the coefficient range and bit position. With the marker that makes
    // 10 bytes a scan.
    const QByteArray scan("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x10", 10);  // a DC refinement of the first component
    EXPECT_TRUE(bytes.endsWith("\xFF\xD9"));
    // The end marker comes off, the scans go in, and the marker is put back at the end; scans
    // added behind it would no longer belong to the picture.
    bytes.chop(2);
    for (int i = 0; i < emptyScans; ++i) bytes += scan;
    return bytes + QByteArray("\xFF\xD9", 2);
}

TEST(QtDecoder, JpegsThatWouldTakeUnboundedWorkAreRefusedBeforeDecoding) {
    TempDir dir;
    struct Case {
        const char* name;
        QByteArray file;
        int limitMiB;
        const char* error;  // empty: it loads
    };
    // The 20000 scans add only 200 KB to the file, but each could send a decoder over all 16.8
    // million pixels again. The case just under the most leaves twelve free for the scans the
    // writer made itself, which count too. Coefficients take two bytes each, about 1.5 to a pixel
    // with reduced colour resolution, which gives the 37 MB below.
    const std::vector<Case> cases = {
        {"progressive, its own scans", progressiveJpeg(64, 48, 0), 1024, ""},
        {"a scan bomb", progressiveJpeg(4096, 4096, 20000), 1024, "too many scans"},
        {"just under the most scans", progressiveJpeg(64, 48, plix::imaging::kMostJpegScans - 12), 1024, ""},
        // 12.25 megapixels: 49 MB of picture fit in 64 MiB, 37 MB more of
        // coefficients do not.
        {"progressive, coefficients over the limit", progressiveJpeg(3500, 3500, 0), 64, "too large"},
        {"baseline of that size", jpegDeclaring(encode(halves(64, 48), "jpeg"), 3500, 3500), 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("x.jpg"), c.file);
        ViewerDecoder decoder(c.limitMiB);
        const DecodeResult r = decoder.decodeFile(dir.file("x.jpg"));
        EXPECT_EQ(r.error, c.error);
        // An empty error text starts with the zero terminator, so *c.error is false exactly for
        // the cases that load.
        EXPECT_EQ(r.state, *c.error ? DecodeState::Failed : DecodeState::Loaded);
    }
}

TEST(QtDecoder, GreyAndIndexedPicturesAreWidenedInPooledMemory) {
    QImage grey(600, 500, QImage::Format_Grayscale8);
    QImage indexed(600, 500, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 128, 255), qRgb(7, 8, 9)});
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 600; ++x) {
            grey.scanLine(y)[x] = uchar((x + y) % 256);
            // The remainder keeps every index within the three-colour table, and the steps of ten
            // pixels give blocks whose edges would show a shifted row.
            indexed.scanLine(y)[x] = uchar((x / 10 + y / 10) % 3);
        }
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"grey JPEG", encode(grey, "jpeg", 90)},
        {"8-bit BMP", encode(indexed, "bmp")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Qt's own reading and conversion of the same bytes is the reference, and the pictures
        // must be equal pixel for pixel, including the JPEG.
        QImage expected = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
        ViewerDecoder decoder;
        const DecodeResult r = decoder.decodeBytes(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
        ASSERT_EQ(r.state, DecodeState::Loaded) << r.error;
        EXPECT_EQ(imageOf(r), expected);
        // r still holds its picture, so the pool must count at least its 1,200,000 bytes. Memory
        // that a plain QImage conversion had allocated for itself would not be counted there.
        EXPECT_GE(decoder.pixels().heldBytes(), 600u * 500 * 4);
    }
}

TEST(QtDecoder, SparePixelMemoryStaysWithinItsBudget) {
    const QByteArray bmp = encode(solid(1000, 1000, qRgb(9, 9, 9)), "bmp");  // 4 MB of pixels
    // A picture takes 4,000,000 bytes and a block is allowed up to 4,096,000.
    const std::size_t block = 4000 * 1024;  // one block, with room for its rounding up to whole pages
    struct Case {
        int budgetMiB;
        std::size_t spares;  // of the three pictures' blocks, once they are gone
    };
    // 6 MiB is 6,291,456 bytes, room for one block but not for two. 512 MiB would hold all three,
    // yet only two are expected to stay, so the budget is not the only bound on spares.
    for (const Case& c : {Case{6, 1}, Case{512, 2}}) {
        SCOPED_TRACE(c.budgetMiB);
        ViewerDecoder decoder(1024, std::size_t(c.budgetMiB) << 20);
        std::vector<plix::PicturePtr> held;
        // Holding the pictures keeps their blocks in use, so each decode needs a block of its own.
        for (int i = 0; i < 3; ++i)
            held.push_back(decoder.decodeBytes(reinterpret_cast<const unsigned char*>(bmp.constData()), std::size_t(bmp.size())).picture);
        // More than 12 MB are in use here even where the budget is 6 MiB: it limits what is kept
        // spare, not pictures that somebody still holds.
        EXPECT_GE(decoder.pixels().heldBytes(), 3u * 4000000);
        held.clear();
        ASSERT_TRUE(decoder.pixels().settle());  // those not kept are unmapped on the pool's own thread
        // Once the pictures are gone and the pool has settled, nothing but spares may be left.
        // Counted before settle(), blocks still on their way out could be included.
        EXPECT_EQ(decoder.pixels().heldBytes(), decoder.pixels().spareBytes());
        EXPECT_GE(decoder.pixels().spareBytes(), c.spares * 4000000);
        EXPECT_LE(decoder.pixels().spareBytes(), c.spares * block);
    }
}

// ----------------------------------------------------------- reused memory

TEST(QtDecoder, MemoryOfAReleasedPictureIsReusedAndAHeldOneIsNeverTouched) {
    const QByteArray red = encode(solid(800, 600, qRgb(255, 0, 0)), "bmp");
    const QByteArray green = encode(solid(800, 600, qRgb(0, 255, 0)), "bmp");
    // The header and 100 rows of 2400 bytes, which are the picture's bottom rows 500 to 599.
    const QByteArray shortBlue = encode(solid(800, 600, qRgb(0, 0, 255)), "bmp").left(54 + 800 * 3 * 100);
    ViewerDecoder decoder;
    auto decode = [&decoder](const QByteArray& b) {
        DecodeResult r = decoder.decodeBytes(reinterpret_cast<const unsigned char*>(b.constData()), std::size_t(b.size()));
        EXPECT_EQ(r.state, DecodeState::Loaded) << r.error;
        return r.picture;
    };

    plix::PicturePtr first = decode(red);
    // The address is kept only for comparison and is not read through once the picture has been
    // released.
    const uchar* firstMemory = static_cast<const QtPicture&>(*first).image().constBits();
    plix::PicturePtr second = decode(green);  // the first is still held
    EXPECT_EQ(first->pixel(400, 300), 0xFFFF0000u);
    EXPECT_EQ(second->pixel(400, 300), 0xFF00FF00u);

    // This drops the only reference, so the block becomes a spare. The next picture has the same
    // size and must get it back.
    first.reset();
    const plix::PicturePtr third = decode(shortBlue);
    EXPECT_EQ(static_cast<const QtPicture&>(*third).image().constBits(), firstMemory);
    // Row 599 is the first one stored and so comes from the file, while row 0 is missing from it
    // and would still be red if a reused block were not cleared.
    EXPECT_EQ(third->pixel(400, 599), 0xFF0000FFu);
    EXPECT_EQ(third->pixel(400, 0), 0xFF000000u);  // cleared, no red left from before

    // A copy of the image (as the clipboard keeps one) holds the memory too.
    const QImage kept = static_cast<const QtPicture&>(*second).image();
    // The picture is gone, but the copied QImage shares its pixels, so the block must not count as
    // spare. Were it handed to the fourth picture, the copy would turn red.
    second.reset();
    const plix::PicturePtr fourth = decode(red);
    EXPECT_EQ(kept.pixel(400, 300), qRgb(0, 255, 0));
    EXPECT_EQ(fourth->pixel(400, 300), 0xFFFF0000u);
}

TEST(QtDecoder, PicturesOutliveTheirDecoder) {
    plix::PicturePtr picture;
    {
        // The decoder and its budget end with this block while the picture lives on. The picture's
        // memory must therefore not depend on either of them, neither for reading below nor for
        // its release at the end of the test.
        ViewerDecoder decoder;
        const QByteArray bmp = encode(solid(800, 600, qRgb(1, 2, 3)), "bmp");
        picture = decoder.decodeBytes(reinterpret_cast<const unsigned char*>(bmp.constData()), std::size_t(bmp.size())).picture;
    }
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixel(799, 599), 0xFF010203u);
}

}  // namespace
