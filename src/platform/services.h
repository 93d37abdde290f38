#pragma once
// The small services besides files and pictures, and the bundle of all of them.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "file_queries.h"
#include "memory_budget.h"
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

// The per-user settings as the window's thread asks for them: read and
// written elsewhere, the answers handed back on the window's thread.
class ISettings {
public:
    // The keys to read, each with the text that stands for it when there is none.
    using Keys = std::vector<std::pair<std::string, std::string>>;
    using Values = std::vector<std::string>;
    virtual ~ISettings() = default;
    // Reads the keys of one section; `done` runs on the window's thread with
    // their texts in the order asked (the fallback where there is none or the
    // store cannot be read), after every write asked for before has been
    // tried. A test's settings may run it inside the call.
    virtual void read(const std::string& app, const std::string& section, Keys keys,
                      std::function<void(Values)> done) = 0;
    // Saves every (key, value) of one section together. It never waits: a
    // save that cannot be made yet (the store is locked, or slow) is made
    // later, and a later save of the same section that comes meanwhile takes
    // its place, so that the last one asked for is the one kept.
    virtual void write(const std::string& app, const std::string& section, SettingsEntries entries) = 0;
};

// The settings file itself, read and written in place by whoever calls it
// (a worker: a call may wait on a lock or a slow home folder).
class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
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

struct Services {
    IScheduler& scheduler;
    IFileQueries& files;       // answered away from the window's thread
    IPictureDecoder& decoder;  // the built-in pictures, in place
    IPictureLoader& loader;    // picture files, away from the window's thread
    IClipboard& clipboard;
    ISettings& settings;
    IExit& exit;
    ITextMetrics& metrics;
    // What may be held for pictures besides the one on show: the pictures
    // decoded ahead, within what the clipboard's copy leaves (total 0: none are).
    MemoryBudget& budget;
};

}  // namespace plix
