#pragma once
// A decoded picture and the decoder that makes one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plix {

class Picture {
public:
    virtual ~Picture() = default;
    virtual int width() const = 0;   // natural size in pixels
    virtual int height() const = 0;
    // 0xAARRGGBB of one pixel; (x, y) inside the picture.
    virtual std::uint32_t pixel(int x, int y) const = 0;
};

using PicturePtr = std::shared_ptr<const Picture>;

enum class DecodeState { Loaded, Failed };

struct DecodeResult {
    DecodeState state = DecodeState::Failed;
    PicturePtr picture;  // set when Loaded
    std::string error;   // why it failed, for tests and debugging
    static DecodeResult failed(std::string why) { return {DecodeState::Failed, nullptr, std::move(why)}; }
    static DecodeResult loaded(PicturePtr p) { return {DecodeState::Loaded, std::move(p), {}}; }
};

class IPictureDecoder {
public:
    virtual ~IPictureDecoder() = default;
    // BMP, GIF, JPEG, ICO/CUR picked by the file's first bytes.
    virtual DecodeResult decodeFile(const std::string& path) = 0;
    // The same from bytes in memory (the built-in pictures).
    virtual DecodeResult decodeBytes(const unsigned char* data, std::size_t size) = 0;
};

}  // namespace plix
