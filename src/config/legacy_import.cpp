/*
 * Builds a main printer from the earlier app's config.json and, when it makes a usable target,
 * copies it into the settings and saves them. import_legacy_printer parses the bytes into a fresh
 * Config candidate, checks it with validate_config and printer_target, and only then touches the
 * settings it was given. Any failure before that point returns those settings unchanged and
 * unsaved.
 */
#include "config/legacy_import.hpp"

#include <cstdlib>

#include "common/logging.hpp"
#include "common/xdg_config_folder.hpp"
#include "config/config_validate.hpp"
#include "config/print_target.hpp"
#include "config/printer_address.hpp"
#include "config/settings_file.hpp"
#include "records/file_io.hpp"
#include "records/json_text.hpp"
#include "records/unicode_text.hpp"

namespace zavo_crm_lib {

namespace {

// A missing or non-string member gives an empty text, and a string loses white space at both ends.
std::string trimmed_text(const Json& root, const char* name) {
  const Json* m = json_member(root, name);
  return m && m->is_string() ? std::string(trim_white_space(m->get_ref<const std::string&>())) : std::string();
}

// A text of exactly `size` bytes, else empty.
std::string sized_text(const Json& root, const char* name, std::size_t size) {
  const Json* m = json_member(root, name);
  if (!m || !m->is_string() || m->get_ref<const std::string&>().size() != size) return {};
  return m->get<std::string>();
}

}  // namespace

std::filesystem::path legacy_settings_folder() {
  // The earlier app ran on Windows, where APPDATA names the roaming folder; a copy of its folder on
  // this machine lies where Linux programs keep their settings.
  const char* appdata = std::getenv("APPDATA");
  if (appdata && *appdata) return std::filesystem::path(appdata);
  return xdg_config_folder();
}

std::optional<std::string> read_legacy_settings() { return read_legacy_settings(legacy_settings_folder()); }

std::optional<std::string> read_legacy_settings(const std::filesystem::path& folder) {
  auto bytes = read_file_bytes(folder / "ZavoCRM/config.json");
  if (!bytes.ok()) return std::nullopt;
  return std::move(*bytes);
}

Config import_legacy_printer(Config settings, bool settings_unreadable, const std::optional<std::string>& legacy_bytes,
                             const std::filesystem::path& settings_path) {
  if (!legacy_bytes) return settings;
  auto parsed = parse_record_json(*legacy_bytes);
  if (!parsed.ok()) return settings;
  const Json& root = *parsed;

  Config candidate;
  const Json* width = json_member(root, "printerWidthMm");
  // Only an unsigned 58 keeps 58; any other number, any other type or a missing member gives 80.
  candidate.printer_width_mm = width && width->is_number_unsigned() && width->get<std::uint64_t>() == 58 ? 58 : 80;
  const std::string language = sized_text(root, "language", 2);
  // The earlier code "hy" becomes "am"; any other or missing two-byte text falls back to "ru".
  candidate.locale = language == "hy" ? "am" : language == "en" ? "en" : "ru";
  const std::string name = trimmed_text(root, "printerName");
  const std::string host = trimmed_text(root, "printerHost");
  const Json* port_member = json_member(root, "printerPort");
  // A signed, fractional or missing port, or one of 65536 or more, takes the default port; 0
  // passes here but then fails the address check, so host_valid is false.
  const std::uint16_t port = port_member && port_member->is_number_unsigned() && port_member->get<std::uint64_t>() < 65536
                                 ? static_cast<std::uint16_t>(port_member->get<std::uint64_t>())
                                 : kDefaultPrinterPort;
  const bool host_valid = !host.empty() && check_printer_address(host, port).ok();
  const std::string mode = sized_text(root, "printerMode", 3);

  auto take_host = [&] {
    candidate.printer_host = host;
    candidate.printer_port = port;
  };
  // "usb" takes the name even beside a valid host; "tcp" takes only a valid host, so a bad one
  // leaves no printer; any other mode prefers a valid host and falls back to the name.
  if (mode == "usb") {
    candidate.printer_name = name;
  } else if (mode == "tcp") {
    if (host_valid) take_host();
  } else if (host_valid) {
    take_host();
  } else {
    candidate.printer_name = name;
  }
  candidate.printer_raw = !candidate.printer_name.empty();

  if (!validate_config(candidate).ok()) return settings;
  // With neither host nor name the candidate validates but gives no target, so an import that
  // names nothing leaves the settings as they are.
  if (!printer_target(candidate, ReceiptKind::Receipt)) return settings;

  // Only these five members are carried over; copies, the kitchen printer and the switches stay as
  // loaded.
  settings.printer_host = candidate.printer_host;
  settings.printer_name = candidate.printer_name;
  settings.printer_port = candidate.printer_port;
  settings.printer_width_mm = candidate.printer_width_mm;
  settings.printer_raw = candidate.printer_raw;
  if (settings_unreadable) settings.locale = candidate.locale;

  auto log = logger("zavo_crm_lib::config");
  // A failed save is only logged; the imported settings are still returned and used.
  Status saved = save_config(settings, settings_path);
  if (saved.ok())
    log->info("printer settings imported from the Windows app before 1.0");
  else
    log->warn("legacy printer import not saved: {}", saved.error());
  return settings;
}

}  // namespace zavo_crm_lib
