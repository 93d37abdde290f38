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

// Why the settings could not be read or saved (None: they were).
enum class SettingsFault {
    None,
    Locked,             // another save holds the lock, or the lock file is no file
    FolderNotWritable,  // the settings folder cannot be written (read-only, no permission)
    NotRegularFile,     // the settings file is a FIFO, a folder, a device or a broken link
    TooLarge,           // the settings file is past the size that is read
    DiskFull,           // no room left (or the quota is used up)
    Unreadable,         // the settings file cannot be opened or read
    Damaged,            // the settings file holds no text (binary bytes)
    Failed,             // any other error of the file system
};

// What a save came to: saved, or the reason it was not.
struct SettingsResult {
    SettingsFault fault = SettingsFault::None;
    explicit operator bool() const { return fault == SettingsFault::None; }
};

// Shows a short text to the person, beside the window. It never waits for
// them: the call returns at once and the window goes on, the text showing
// until they close it (a later text takes the place of one still showing).
class IMessages {
public:
    virtual ~IMessages() = default;
    virtual void tell(const std::string& text) = 0;
};

// The per-user settings as the window's thread asks for them: read and
// written elsewhere, the answers handed back on the window's thread.
class ISettings {
public:
    // The keys to read, each with the text that stands for it when there is none.
    using Keys = std::vector<std::pair<std::string, std::string>>;
    using Values = std::vector<std::string>;
    using Done = std::function<void(Values, SettingsFault)>;
    using Failed = std::function<void(SettingsFault)>;
    virtual ~ISettings() = default;
    // Reads the keys of one section; `done` runs on the window's thread with
    // their texts in the order asked (the fallback where there is none or the
    // store cannot be read, with the reason it could not: None when it
    // could, or when nothing has been saved yet), after every write asked
    // for before has been tried. A test's settings may run it inside the call.
    virtual void read(const std::string& app, const std::string& section, Keys keys, Done done) = 0;
    // Saves every (key, value) of one section together. It never waits: a
    // save that cannot be made yet (the store is locked, or slow) is made
    // later, and a later save of the same section that comes meanwhile takes
    // its place, so that the last one asked for is the one kept (with the
    // `failed` of the save it joined). When the save fails, `failed` (if
    // any) runs on the window's thread with the reason.
    virtual void write(const std::string& app, const std::string& section, SettingsEntries entries,
                       Failed failed) = 0;
};

// The settings file itself, read and written in place by whoever calls it
// (a worker: a call may wait on a lock or a slow home folder).
class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    // The text under (application, section, key), or fallback when there is none
    // or the store cannot be read; `fault` tells why it could not (None when
    // it could, or when nothing has been saved).
    virtual std::string read(const std::string& app, const std::string& section, const std::string& key,
                             const std::string& fallback, SettingsFault& fault) = 0;
    std::string read(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback) {
        SettingsFault fault = SettingsFault::None;
        return read(app, section, key, fallback, fault);
    }
    // Writes every (key, value) of one section together and syncs at once:
    // afterwards the store holds all of them or, when the write fails (the
    // result then holds the reason), none of them and whatever it held before.
    virtual SettingsResult write(const std::string& app, const std::string& section,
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
    IMessages& messages;  // what the person is told beside the window (a save that failed)
};

}  // namespace plix
