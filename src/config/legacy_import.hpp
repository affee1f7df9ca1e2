// The import of the receipt printer (and, on a first start, the language) from the settings file of
// the earlier Windows app, "ZavoCRM/config.json" under the folder that APPDATA names, or on a machine
// without APPDATA under the XDG config folder. The earlier file is only read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "config/config.hpp"

namespace zavo_crm_lib {

// Where the earlier file is looked for: $APPDATA when it is set and not empty, else the XDG config
// folder ($XDG_CONFIG_HOME, by default ~/.config).
std::filesystem::path legacy_settings_folder();

// The bytes of "ZavoCRM/config.json" under legacy_settings_folder() (or under `folder`); none when the
// file cannot be read.
std::optional<std::string> read_legacy_settings();
std::optional<std::string> read_legacy_settings(const std::filesystem::path& folder);

// The settings with the earlier app's printer put in, and saved, when the earlier file names a usable
// one; otherwise the settings unchanged. The language is taken only when settings.json was unreadable.
Config import_legacy_printer(Config settings, bool settings_unreadable, const std::optional<std::string>& legacy_bytes,
                             const std::filesystem::path& settings_path);

}  // namespace zavo_crm_lib
