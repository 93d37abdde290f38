#pragma once
// The per-user settings store: an INI file in Qt's native format at
// $XDG_CONFIG_HOME/<app>.conf (~/.config/<app>.conf when that is not set),
// the section as the group and the key inside it, keys and values encoded as
// QSettings encodes them, so that a file either side wrote reads back on the
// other and a save writes the bytes QSettings would.
//
// The file is read and written here rather than through QSettings, which
// would wait for its lock for good, read a file of any size or kind, and
// drop every line it does not understand on its next save:
// - Only a regular file (a link to one is followed) of at most 1 MiB is ever
//   opened for reading; anything else reads as nothing saved, with the
//   reason (a read tells it as a save does).
// - A save writes all its keys in one atomic replace (a new file
//   <app>.conf.new beside the old one, synced, renamed over it, the folder
//   synced), so the file is always the whole old or the whole new version.
//   A <app>.conf.new left by a save that was cut off is removed by the next
//   save that takes the lock, whatever comes of it. A save keeps every other
//   section, key, comment and line of the file as it was. Each of its keys
//   ends up on one line: of a key the file has several times, the last line
//   (the one a read takes) gets the new value and the others go.
// - A save whose file would pass 1 MiB, and so read back as nothing saved,
//   is refused (TooLarge), the file left as it was.
// - A save holds <app>.conf.lock (with flock(), so a lock left by a save that
//   was killed holds nothing and is taken at once), waits for another save's
//   lock a short while and then gives up (Locked). Anything but a regular
//   file there (a folder, a link) is left alone and the save fails (Locked).
// - A file that cannot be parsed at all (binary bytes, or one in which the
//   saved keys would not read back), and one that cannot be read for its
//   kind or size (a FIFO, a folder, a device node, a link to one of them or
//   to nothing, a file past 1 MiB), is kept aside whole as
//   <app>.conf.damaged-<date> and a fresh file takes its place, so that the
//   saves work again. It is never opened for that: it is linked or renamed
//   aside as it is (a link itself, never what it names).
// - A failed save gives its reason (SettingsFault): an error of the file
//   system is told by its errno (no permission or a read-only file system:
//   FolderNotWritable; no room or no quota: DiskFull; anything else: Failed).
#include <chrono>
#include <string>

#include "platform/services.h"

namespace plix {

class SettingsFile : public ISettingsStore {
public:
    static constexpr std::chrono::milliseconds kLockWait{500};

    // lockWait: how long a save waits for another save's lock.
    explicit SettingsFile(std::chrono::milliseconds lockWait = kLockWait) : lockWait_(lockWait) {}

    using ISettingsStore::read;
    std::string read(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback, SettingsFault& fault) override;
    SettingsResult write(const std::string& app, const std::string& section, const SettingsEntries& entries) override;

    // The file that holds the settings of `app` for the current user:
    // <config>/<app>.conf, the config folder $XDG_CONFIG_HOME or, when that is
    // unset or empty, $HOME/.config ($HOME tidied of "." and ".." steps and
    // repeated slashes; "/" when unset). Asked afresh on every call.
    static std::string fileOf(const std::string& app);
    // The largest file that is read.
    static constexpr long long kMaxFileBytes = 1 << 20;

private:
    std::chrono::milliseconds lockWait_;
};

}  // namespace plix
