/*
 * Text is sized by arithmetic, BMP bytes yield only their dimensions, and settings live in one
 * locked map shared by reads and writes.
 */
#include "fakes.h"

#include "platform/utf8.h"

namespace plix::test {

TextSize FakeMetrics::measure(const std::string& text, const FontSpec&, bool border) const {
    float extra = border ? 30.0f : 0.0f;
    // Three characters give 3 * 90 + 60 = 330 by 225, or 360 by 255 with a border.
    return {static_cast<float>(utf8::length(text)) * 90.0f + 60.0f + extra, 225.0f + extra};
}

DecodeResult MemoryDecoder::decodeBytes(const unsigned char* d, std::size_t size) {
    // 26 bytes just cover the height field at 22 to 25.
    if (size < 26 || d[0] != 'B' || d[1] != 'M') return DecodeResult::failed("not a BMP");
    auto i32 = [d](std::size_t o) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(d[o]) | static_cast<std::uint32_t>(d[o + 1]) << 8 |
                                         static_cast<std::uint32_t>(d[o + 2]) << 16 | static_cast<std::uint32_t>(d[o + 3]) << 24);
    };
    int w = i32(18), h = i32(22);
    // A negative height marks rows stored top first; the size is its magnitude.
    return DecodeResult::loaded(std::make_shared<SolidPicture>(w, h < 0 ? -h : h));
}

std::string MemorySettingsStore::read(const std::string& app, const std::string& section, const std::string& key,
                                      const std::string& fallback, SettingsFault& fault) {
    const std::lock_guard hold(lock_);
    fault = SettingsFault::None;
    // The newlines keep "ab", "c" and "a", "bc" from sharing a key.
    const auto it = values_.find(app + '\n' + section + '\n' + key);
    return it == values_.end() ? fallback : it->second;
}

SettingsResult MemorySettingsStore::write(const std::string& app, const std::string& section,
                                          const SettingsEntries& entries) {
    // Held across the loop, so a read sees all the entries or none.
    const std::lock_guard hold(lock_);
    for (const auto& [key, value] : entries) values_[app + '\n' + section + '\n' + key] = value;
    return {};
}

}  // namespace plix::test
