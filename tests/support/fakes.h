#pragma once
// In-memory stand-ins for the decoder, clipboard, settings, exit and text metrics.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/services.h"

namespace plix::test {

// A picture of one colour, or with a colour per pixel given by a function of (x, y).
class SolidPicture : public Picture {
public:
    SolidPicture(int w, int h, std::uint32_t argb = 0xFF808080u) : w_(w), h_(h), argb_(argb) {}
    int width() const override { return w_; }
    int height() const override { return h_; }
    std::uint32_t pixel(int, int) const override { return argb_; }

private:
    int w_, h_;
    std::uint32_t argb_;
};

// Another partial picture: its pixels inside `known` only.
class PartOf : public Picture {
public:
    PartOf(PicturePtr whole, PixelRect known) : whole_(std::move(whole)), known_(known) {}
    int width() const override { return whole_->width(); }
    int height() const override { return whole_->height(); }
    std::uint32_t pixel(int x, int y) const override { return whole_->pixel(x, y); }
    double pixelRatio() const override { return whole_->pixelRatio(); }
    PixelRect known() const override { return known_; }

private:
    PicturePtr whole_;
    PixelRect known_;
};

// Decodes the paths it was told about; every other path fails. Bytes decode
// when they start with a BMP header (the built-in pictures).
class MemoryDecoder : public IPictureDecoder {
public:
    void addPicture(const std::string& path, int w, int h, std::uint32_t argb = 0xFF808080u) {
        pictures_[path] = std::make_shared<SolidPicture>(w, h, argb);
    }
    // A file of several frames: `first` is the picture, the animation has the rest.
    void addAnimation(const std::string& path, PicturePtr first, AnimationPtr animation) {
        pictures_[path] = std::move(first);
        animations_[path] = std::move(animation);
    }
    DecodeResult decodeFile(const std::string& path) override {
        opened.push_back(path);
        auto it = pictures_.find(path);
        if (it == pictures_.end()) return DecodeResult::failed("unknown file", DecodeFailure::CannotOpen);
        DecodeResult r = DecodeResult::loaded(withPixelRatio(it->second, ratio));
        if (auto a = animations_.find(path); a != animations_.end()) r.animation = a->second;
        return r;
    }
    DecodeResult decodeBytes(const unsigned char* data, std::size_t size) override;
    // The pictures from files take the ratio from now on.
    void setPixelRatio(double r) override { ratio = r > 0 ? r : 1.0; }
    // The picture at path alone, as a decode gives it now, or nullptr.
    PicturePtr pictureAt(const std::string& path) const {
        auto it = pictures_.find(path);
        return it == pictures_.end() ? nullptr : withPixelRatio(it->second, ratio);
    }
    std::vector<std::string> opened;
    double ratio = 1.0;

private:
    std::map<std::string, PicturePtr> pictures_;
    std::map<std::string, AnimationPtr> animations_;
};

class MemoryClipboard : public IClipboard {
public:
    void setPicture(const PicturePtr& p) override { picture = p; ++puts; }
    PicturePtr picture;
    int puts = 0;
};

// Keeps the values in a map; a write stores all its entries or, while
// readOnly, none of them (and fails with `writeFault`, when it is not None).
// Every write asked for is kept in `writes`. Reads are answered at once or,
// while held, when the test says; with `readFault` they fail, every value
// its fallback.
class MemorySettings : public ISettings {
public:
    void read(const std::string& app, const std::string& section, Keys keys, Done done) override {
        auto answer = [this, app, section, keys = std::move(keys), done = std::move(done)] {
            Values out;
            for (const auto& [key, fallback] : keys) {
                auto it = values.find({app, section, key});
                out.push_back(it == values.end() || readFault != SettingsFault::None ? fallback : it->second);
            }
            done(std::move(out), readFault);
        };
        if (held) heldReads.push_back(std::move(answer));
        else answer();
    }
    void write(const std::string& app, const std::string& section, SettingsEntries entries,
               Failed failed) override {
        writes.push_back(entries);
        if (readOnly) {
            if (writeFault != SettingsFault::None && failed) failed(writeFault);
            return;
        }
        for (const auto& [key, value] : entries) values[{app, section, key}] = value;
    }
    // Answers the reads held, oldest first, with the values as they are now.
    void answerReads() {
        auto reads = std::move(heldReads);
        heldReads.clear();
        for (auto& r : reads) r();
    }
    std::map<std::tuple<std::string, std::string, std::string>, std::string> values;
    std::vector<SettingsEntries> writes;
    bool readOnly = false;
    SettingsFault writeFault = SettingsFault::None;
    SettingsFault readFault = SettingsFault::None;
    bool held = false;
    std::vector<std::function<void()>> heldReads;
};

// Keeps every text told, in order.
// The settings store kept in memory, safe to call from the settings
// worker's thread.
class MemorySettingsStore : public ISettingsStore {
public:
    using ISettingsStore::read;
    std::string read(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback, SettingsFault& fault) override;
    SettingsResult write(const std::string& app, const std::string& section, const SettingsEntries& entries) override;

private:
    std::mutex lock_;
    std::map<std::string, std::string> values_;
};

class MemoryMessages : public IMessages {
public:
    void tell(const std::string& text) override { told.push_back(text); }
    std::vector<std::string> told;
};

class FakeExit : public IExit {
public:
    void exitNow() override { ++exits; }
    int exits = 0;
};

// 90 twips (6 px) per character, one line of 225 twips, 60 twips of margin.
class FakeMetrics : public ITextMetrics {
public:
    TextSize measure(const std::string& text, const FontSpec&, bool border) const override;
};

}  // namespace plix::test
