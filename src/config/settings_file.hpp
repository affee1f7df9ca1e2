// settings.json: the tolerant loader (member by member, with a backup of any file that is not in its
// clean form, and the legacy printer import when no main printer is named) and the save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_read.hpp"
#include "common/result.hpp"
#include "config/config.hpp"

namespace zavo_crm_lib {

inline constexpr const char* kBackupPrefix = "settings.before-";
inline constexpr const char* kMissingConfigDirectoryText = "Missing config directory";

// No host, no name, port 9100, width 80, raw false, 1 copy.
PrinterFields default_printer_fields();

// The six printer members of the value, each kept when good, else the fallback's. The host is trimmed,
// a name over 256 bytes is dropped, and of a host and a name only one survives: the host when it
// passes the printer address rule, else the name.
PrinterFields read_printer_fields(const Json& value, const PrinterFields& fallback);

// The settings read from a parsed file, member by member; defaults for what is missing or bad.
Config read_config_tolerantly(const Json& root);

// Whether the folder entry is a backup ("settings.before-..." by name) holding exactly these bytes.
bool settings_backup_matches(std::string_view bytes, const std::filesystem::directory_entry& entry);

// Writes the bytes to "settings.before-<now>.json" beside settings.json unless an identical backup is
// there. A failure is logged ("settings backup failed: ...") and otherwise ignored.
void back_up_settings(const std::filesystem::path& settings_path, std::string_view bytes, std::uint64_t now);

// The settings in force at start. Never fails; never rewrites the file in its cleaned form.
Config load_config(const std::filesystem::path& settings_path);
// The same with the earlier app's file given (its bytes, or none when absent).
Config load_config(const std::filesystem::path& settings_path, const std::optional<std::string>& legacy_bytes);

// Validates, creates the folder and stores the file form through the temporary-file write.
Status save_config(const Config& config, const std::filesystem::path& settings_path);

}  // namespace zavo_crm_lib
