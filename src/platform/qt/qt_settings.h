#pragma once
// The per-user settings store on QSettings: Qt's native format (an INI
// file on Linux) at $XDG_CONFIG_HOME/<app>.conf (~/.config/<app>.conf by
// default), the section as the group and the key inside it.
#include <string>

#include "platform/services.h"

namespace plix::qt {

class QtSettings : public ISettings {
public:
    std::string read(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& fallback) override;
    bool write(const std::string& app, const std::string& section, const std::string& key,
               const std::string& value) override;

    // The file that holds the settings of `app` for the current user.
    static std::string fileOf(const std::string& app);
};

}  // namespace plix::qt
