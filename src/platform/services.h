#pragma once
// The small services besides files and pictures, and the bundle of all of them.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "filesystem.h"
#include "picture.h"
#include "scheduler.h"

namespace plix {

class IClipboard {
public:
    virtual ~IClipboard() = default;
    // Replaces the clipboard's contents with the picture at its natural size.
    // The copy may be made elsewhere and reach the clipboard a moment later; a
    // picture that cannot be copied leaves the clipboard as it was.
    virtual void setPicture(const PicturePtr& picture) = 0;
};

// The (key, value) pairs of one section that are saved together.
using SettingsEntries = std::vector<std::pair<std::string, std::string>>;

class ISettings {
public:
    virtual ~ISettings() = default;
    // The text under (application, section, key), or fallback when there is none
    // or the store cannot be read.
    virtual std::string read(const std::string& app, const std::string& section,
                             const std::string& key, const std::string& fallback) = 0;
    // Writes every (key, value) of one section together and syncs at once:
    // afterwards the store holds all of them or, when the write fails (the
    // result is then false), none of them and whatever it held before.
    virtual bool write(const std::string& app, const std::string& section,
                       const SettingsEntries& entries) = 0;
};

class IExit {
public:
    virtual ~IExit() = default;
    // Ends the process at once: no further event runs, no timer fires.
    virtual void exitNow() = 0;
};

struct FontSpec {
    std::string family;  // empty: the toolkit's ordinary font
    double points = 0;   // 0: the ordinary size
    bool bold = false;
    bool operator==(const FontSpec&) const = default;
};

struct TextSize { float width = 0, height = 0; };  // twips

class ITextMetrics {
public:
    virtual ~ITextMetrics() = default;
    // The size a label with this text and font takes when it sizes itself,
    // border and margins included.
    virtual TextSize measure(const std::string& text, const FontSpec& font, bool border) const = 0;
};

// How much the pictures decoded ahead may take besides the one on show, in MiB.
#ifndef PLIX_READAHEAD_MB
#define PLIX_READAHEAD_MB 512
#endif
inline constexpr std::size_t kReadAheadBytes = std::size_t{PLIX_READAHEAD_MB} * 1024 * 1024;

struct Services {
    IScheduler& scheduler;
    IFileSystem& files;
    IPictureDecoder& decoder;  // the built-in pictures, in place
    IPictureLoader& loader;    // picture files, away from the window's thread
    IClipboard& clipboard;
    ISettings& settings;
    IExit& exit;
    ITextMetrics& metrics;
    // The budget of the pictures decoded ahead (0: none are).
    std::size_t readAheadBytes = kReadAheadBytes;
};

}  // namespace plix
