// The import of the receipt printer (and, on a first start, the language) from the settings file of
// the earlier Windows app, "ZavoCRM/config.json" under the folder that APPDATA names. The earlier file
// is only read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "config/config.hpp"

namespace zavo_crm_lib {

// The earlier file's bytes; none when APPDATA is not set or the file cannot be read.
std::optional<std::string> read_legacy_settings();
std::optional<std::string> read_legacy_settings(const char* appdata);

// The settings with the earlier app's printer put in, and saved, when the earlier file names a usable
// one; otherwise the settings unchanged. The language is taken only when settings.json was unreadable.
Config import_legacy_printer(Config settings, bool settings_unreadable, const std::optional<std::string>& legacy_bytes,
                             const std::filesystem::path& settings_path);

}  // namespace zavo_crm_lib
