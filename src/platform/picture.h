#pragma once
// A decoded picture and the decoder that makes one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "filesystem.h"
#include "viewport.h"

namespace plix {

class Picture {
public:
    virtual ~Picture() = default;
    virtual int width() const = 0;   // natural size in pixels
    virtual int height() const = 0;
    // 0xAARRGGBB of one pixel; (x, y) inside the picture.
    virtual std::uint32_t pixel(int x, int y) const = 0;
    // How many of its pixels make one of the window's logical pixels: above 1
    // for a picture from a file shown on a high-density screen, whose pixels
    // then each cover one of the screen's.
    virtual double pixelRatio() const { return 1.0; }
    // The pixels known so far: the whole picture, or for a picture known in
    // part the rectangle the decoder has handed over (the rest is still to
    // come, and is drawn as the window's background until it does); pixel()
    // reads inside it only. The size above is the whole picture's either way.
    virtual PixelRect known() const { return {0, 0, width(), height()}; }
    // The picture whose pixels these are: itself, or for a picture that
    // only shows another's pixels at another ratio, that other one.
    virtual const Picture& pixelsOf() const { return *this; }
};


// Every pixel of the picture is known.
inline bool isWhole(const Picture& picture) {
    return picture.known() == PixelRect{0, 0, picture.width(), picture.height()};
}

using PicturePtr = std::shared_ptr<const Picture>;

// The same pixels at another ratio: the picture itself when it has that
// ratio, else one that shows its pixels (never copied) with the ratio given.
PicturePtr withPixelRatio(PicturePtr picture, double pixelRatio);

// One frame of an animation: the whole logical screen as it stands once the
// frame is drawn, and how long it stays.
struct Frame {
    PicturePtr picture;
    int delayMs = 0;
};

// The frames of an animated picture after the first, decoded one at a time on
// request. The first frame is the DecodeResult's picture.
class IAnimation {
public:
    using Ticket = std::uint64_t;
    // nullopt: the frame is damaged or cannot be read.
    using FrameDone = std::function<void(std::optional<Frame>)>;
    virtual ~IAnimation() = default;
    virtual int frameCount() const = 0;  // at least 2
    // How often the frames are played in all; 0: for ever.
    virtual int plays() const = 0;
    // How long the first frame stays.
    virtual int firstDelayMs() const = 0;
    // Decodes the frame at index (1 .. frameCount() - 1). `done` runs once, on
    // the window's thread, unless the ticket is cancelled before; an animation
    // that has the frame at hand may run it inside frame() itself. Asking for
    // a frame at or before the last one asked for starts the file over.
    virtual Ticket frame(int index, FrameDone done) = 0;
    // The `done` of that ticket will not run. Unknown tickets are ignored.
    virtual void cancel(Ticket ticket) = 0;
};

using AnimationPtr = std::shared_ptr<IAnimation>;

// The time a frame's delay stands for: as web browsers do, a delay under
// 20 ms (most often 0, written by tools that meant "as fast as you can")
// shows the frame for 100 ms.
constexpr int shownDelayMs(int delayMs) { return delayMs < 20 ? 100 : delayMs; }

enum class DecodeState { Loaded, Failed };

// The bytes of a file that a decode read whole and kept, for a later decode
// of the same file, as it was then, to read instead of the file (a picture
// read ahead by its first part keeps them, so that its whole needs nothing of
// a far file system). Only the loader that made them reads them; whoever
// holds them counts `bytes()` in the budget.
class KeptFile {
public:
    virtual ~KeptFile() = default;
    virtual std::size_t bytes() const = 0;
};
using KeptFilePtr = std::shared_ptr<const KeptFile>;

// Why a decode made no picture; the text beside it says it in words, for
// messages and tests.
enum class DecodeFailure {
    None,           // it made one
    CannotOpen,     // the file could not be opened: it may open another time
    NotAPicture,    // not a regular file, empty, or of no format the decoder reads
    Refused,        // past the decoder's limits: too large, too many scans, a size of nothing
    Unreadable,     // damaged, cut short, or otherwise not decodable
    OutOfMemory,
    Stopped,        // cancelled, or past its time
    NoQuickerPart,  // the part shown first was asked for alone only where that is quicker, and it is not
};

struct DecodeResult {
    DecodeState state = DecodeState::Failed;
    PicturePtr picture;  // set when Loaded
    std::string error;   // why it failed, in words: for messages, tests and debugging
    // The file as it was opened for decoding; nullopt for bytes in memory or
    // a file that could not be opened.
    std::optional<FileStamp> stamp;
    // The frames after the picture, for a file with more than one.
    AnimationPtr animation;
    // The part the window shows first decodes alone in a fraction of the
    // whole's time (a baseline JPEG): worth holding alone, once off the screen.
    bool quickPart = false;
    DecodeFailure failure = DecodeFailure::None;  // why it failed: what the program goes by
    // A decode of the part shown first alone may keep the file's bytes for
    // the decode of its whole (IPictureLoader::loadKept).
    KeptFilePtr kept;
    static DecodeResult failed(std::string why, DecodeFailure cause = DecodeFailure::Unreadable) {
        return {DecodeState::Failed, nullptr, std::move(why), {}, {}, false, cause, {}};
    }
    static DecodeResult loaded(PicturePtr p) {
        return {DecodeState::Loaded, std::move(p), {}, {}, {}, false, DecodeFailure::None, {}};
    }
};

class IPictureDecoder {
public:
    virtual ~IPictureDecoder() = default;
    // BMP, GIF, JPEG, WebP, ICO/CUR picked by the file's first bytes.
    virtual DecodeResult decodeFile(const std::string& path) = 0;
    // The same from bytes in memory (the built-in pictures).
    virtual DecodeResult decodeBytes(const unsigned char* data, std::size_t size) = 0;
    // The screen's device pixel ratio, given from now on to the pictures from
    // files, so that each of their pixels covers one of the screen's (a ratio
    // not above 0 is taken as 1). The built-in pictures keep 1. May be called
    // while files are decoded on other threads: a decode under way keeps the
    // ratio it began with.
    virtual void setPixelRatio(double ratio) = 0;
};

// The part of a picture that the window shows first, when a load is asked
// for it: handed over as soon as it is decoded, before the rest.
struct FirstPart {
    enum class Mode {
        ThenWhole,  // that part first, then the whole picture
        Alone,      // that part alone (a neighbour read ahead): the result is a partial picture
        // That part alone only where it is quicker to decode than the whole
        // (a baseline JPEG), or a coarse view of it that is (a progressive
        // JPEG: to be shown only until the whole comes); any other file
        // fails, undecoded.
        AloneIfQuicker,
    };
    Viewport view;  // how the window opens the picture
    Mode mode = Mode::ThenWhole;
    bool alone() const { return mode != Mode::ThenWhole; }
    bool operator==(const FirstPart&) const = default;
};

// Decodes picture files away from the window's thread.
class IPictureLoader {
public:
    using Ticket = std::uint64_t;
    using Done = std::function<void(DecodeResult)>;
    // A partial picture (Picture::known), the whole picture's size.
    using Part = std::function<void(PicturePtr)>;
    virtual ~IPictureLoader() = default;
    // Starts decoding the file at path. `done` runs exactly once, on the
    // window's thread, unless the ticket is cancelled before. A loader that
    // decodes elsewhere hands the result over through the scheduler's post;
    // one that has the result at hand (a test's) may run `done` inside
    // load() itself, before the ticket is returned. With `first`, a decoder
    // that can decode the part the window shows first on its own (JPEG)
    // hands it to `part` before `done` (each version better than the one
    // before: a coarse view of a progressive file's, then its rows), or, with
    // `first.alone()`, decodes that part alone and hands it to `done`; others
    // decode the whole picture.
    virtual Ticket load(const std::string& path, const std::optional<FirstPart>& first, Part part, Done done) = 0;
    // The whole picture, nothing before it.
    Ticket load(const std::string& path, Done done) { return load(path, std::nullopt, nullptr, std::move(done)); }
    // As load(), reading the bytes `kept` (a result's of this loader, of the
    // file at path as it was then) instead of the file: nothing of the file
    // system is asked. A loader that keeps no bytes reads the file.
    virtual Ticket loadKept(const std::string& path, const KeptFilePtr& kept, const std::optional<FirstPart>& first,
                            Part part, Done done) {
        (void)kept;
        return load(path, first, std::move(part), std::move(done));
    }
    // Nobody waits for that result any more: its `done` will not run, and a
    // decode under way stops as soon as it can. An unknown or finished ticket
    // is ignored.
    virtual void cancel(Ticket ticket) = 0;
};

}  // namespace plix
