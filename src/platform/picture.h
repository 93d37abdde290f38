#pragma once
// A decoded picture and the decoder that makes one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "filesystem.h"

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
};

using PicturePtr = std::shared_ptr<const Picture>;

enum class DecodeState { Loaded, Failed };

struct DecodeResult {
    DecodeState state = DecodeState::Failed;
    PicturePtr picture;  // set when Loaded
    std::string error;   // why it failed, for tests and debugging
    // The file as it was opened for decoding; nullopt for bytes in memory or
    // a file that could not be opened.
    std::optional<FileStamp> stamp;
    static DecodeResult failed(std::string why) { return {DecodeState::Failed, nullptr, std::move(why), {}}; }
    static DecodeResult loaded(PicturePtr p) { return {DecodeState::Loaded, std::move(p), {}, {}}; }
};

class IPictureDecoder {
public:
    virtual ~IPictureDecoder() = default;
    // BMP, GIF, JPEG, ICO/CUR picked by the file's first bytes.
    virtual DecodeResult decodeFile(const std::string& path) = 0;
    // The same from bytes in memory (the built-in pictures).
    virtual DecodeResult decodeBytes(const unsigned char* data, std::size_t size) = 0;
};

// Decodes picture files away from the window's thread.
class IPictureLoader {
public:
    using Ticket = std::uint64_t;
    using Done = std::function<void(DecodeResult)>;
    virtual ~IPictureLoader() = default;
    // Starts decoding the file at path. `done` runs exactly once, on the
    // window's thread, unless the ticket is cancelled before. A loader that
    // decodes elsewhere hands the result over through the scheduler's post;
    // one that has the result at hand (a test's) may run `done` inside
    // load() itself, before the ticket is returned.
    virtual Ticket load(const std::string& path, Done done) = 0;
    // Nobody waits for that result any more: its `done` will not run, and a
    // decode under way stops as soon as it can. An unknown or finished ticket
    // is ignored.
    virtual void cancel(Ticket ticket) = 0;
};

}  // namespace plix
