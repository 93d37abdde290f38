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
//   opened for reading; anything else reads as nothing saved and is never
//   replaced.
// - A save writes all its keys in one atomic replace (a new file beside the
//   old one, synced, renamed over it, the folder synced), so the file is
//   always the whole old or the whole new version. It keeps every other
//   section, key, comment and line of the file as it was. Each of its keys
//   ends up on one line: of a key the file has several times, the last line
//   (the one a read takes) gets the new value and the others go.
// - A save whose file would pass 1 MiB, and so read back as nothing saved,
//   is refused (false), the file left as it was.
// - A save holds <app>.conf.lock (with flock(), so a lock left by a save that
//   was killed holds nothing and is taken at once), waits for another save's
//   lock a short while and then gives up. Anything but a regular file there
//   (a folder, a link) is left alone and the save fails.
// - A file that cannot be parsed at all (binary bytes, or one in which the
//   saved keys would not read back) is kept aside whole as
//   <app>.conf.damaged-<date> and a fresh file takes its place.
#include <chrono>
#include <string>

#include "platform/services.h"

namespace plix {

class SettingsFile : public ISettingsStore {
public:
    static constexpr std::chrono::milliseconds kLockWait{500};

    // lockWait: how long a save waits for another save's lock.
    explicit SettingsFile(std::chrono::milliseconds lockWait = kLockWait) : lockWait_(lockWait) {}

    std::string read(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback) override;
    bool write(const std::string& app, const std::string& section, const SettingsEntries& entries) override;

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
