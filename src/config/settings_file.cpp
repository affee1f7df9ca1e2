/*
 * Reads and writes settings.json. load_config rebuilds the record with read_config_tolerantly and
 * returns it at once when its JSON value equals the parsed file. Otherwise it backs the bytes up
 * with back_up_settings, and if no main printer results it tries the legacy import.
 * read_printer_fields serves both the main and the kitchen printer. save_config validates and
 * writes the file form atomically.
 */
#include "config/settings_file.hpp"

#include <system_error>

#include "common/logging.hpp"
#include "config/config_json.hpp"
#include "config/config_validate.hpp"
#include "config/legacy_import.hpp"
#include "config/print_target.hpp"
#include "config/printer_address.hpp"
#include "records/atomic_write.hpp"
#include "records/clock.hpp"
#include "records/file_io.hpp"
#include "records/json_text.hpp"
#include "records/unicode_text.hpp"

namespace zavo_crm_lib {

namespace {

// A non-negative integer written without a fraction or an exponent.
std::optional<std::uint64_t> unsigned_member(const Json& value, const char* name) {
  // A negative, fractional or non-number member counts as missing.
  const Json* m = json_member(value, name);
  if (!m || !m->is_number_unsigned()) return std::nullopt;
  return m->get<std::uint64_t>();
}

bool bool_member(const Json& value, const char* name, bool fallback) {
  const Json* m = json_member(value, name);
  return m && m->is_boolean() ? m->get<bool>() : fallback;
}

}  // namespace

PrinterFields default_printer_fields() { return PrinterFields{}; }

PrinterFields read_printer_fields(const Json& value, const PrinterFields& fallback) {
  PrinterFields p;
  auto width = unsigned_member(value, "printerWidthMm");
  // Each number is checked against its own range, so a bad width does not throw away a good port.
  p.width_mm = width && (*width == 58 || *width == 80) ? static_cast<std::uint16_t>(*width) : fallback.width_mm;
  auto copies = unsigned_member(value, "copies");
  p.copies = copies && *copies >= 1 && *copies <= 3 ? static_cast<std::uint8_t>(*copies) : fallback.copies;
  auto port = unsigned_member(value, "printerPort");
  p.port = port && *port >= 1 && *port <= 65535 ? static_cast<std::uint16_t>(*port) : fallback.port;

  const Json* host = json_member(value, "printerHost");
  // The fallback host is trimmed too.
  p.host = std::string(trim_white_space(host && host->is_string() ? host->get_ref<const std::string&>() : fallback.host));
  const Json* name = json_member(value, "printerName");
  p.name = name && name->is_string() ? name->get<std::string>() : fallback.name;
  // An over-long name is cleared rather than replaced by the fallback name.
  if (p.name.size() > 256) p.name.clear();

  // The host is checked with the port already chosen, so a good host beside a bad port passes
  // under the fallback port.
  if (!p.host.empty()) {
    if (check_printer_address(p.host, p.port).ok())
      p.name.clear();
    else
      p.host.clear();
  }
  // Raw is kept even without a name; printer_target drops it then.
  p.raw = bool_member(value, "printerRaw", fallback.raw);
  return p;
}

Config read_config_tolerantly(const Json& root) {
  Config c;
  set_main_printer(c, read_printer_fields(root, default_printer_fields()));
  const Json* kitchen = json_member(root, "kitchen");
  // A null value has no members, so a missing kitchen object reads as defaults with the kitchen
  // printer switched off.
  static const Json kMissing;  // null: every member missing
  const Json& k = kitchen ? *kitchen : kMissing;
  set_kitchen_printer_fields(c.kitchen, read_printer_fields(k, default_printer_fields()));
  c.kitchen.enabled = bool_member(k, "enabled", false);
  c.auto_print = bool_member(root, "autoPrint", false);
  c.auto_print_receipt = bool_member(root, "autoPrintReceipt", false);
  c.autostart = bool_member(root, "autostart", false);
  c.close_to_tray = bool_member(root, "closeToTray", false);
  c.auto_print_since = unsigned_member(root, "autoPrintSince").value_or(0);
  const Json* locale = json_member(root, "locale");
  // An unknown or non-string locale leaves the record's default.
  if (locale && locale->is_string() && is_known_locale(locale->get_ref<const std::string&>()))
    c.locale = locale->get<std::string>();
  return c;
}

bool settings_backup_matches(std::string_view bytes, const std::filesystem::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  // The 16 bytes compared are the whole of kBackupPrefix.
  if (name.size() < 16 || name.compare(0, 16, kBackupPrefix) != 0) return false;
  std::error_code ec;
  // Sizes are compared first so that files of another length are never read.
  auto size = entry.file_size(ec);
  if (ec || size != bytes.size()) return false;
  auto stored = read_file_bytes(entry.path());
  return stored.ok() && *stored == bytes;
}

void back_up_settings(const std::filesystem::path& settings_path, std::string_view bytes, std::uint64_t now) {
  const std::filesystem::path folder = settings_path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (!ec) {
      // An error partway through the listing ends the search, and a new backup is written anyway.
      for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (settings_backup_matches(bytes, *it)) return;
        if (ec) break;
      }
    }
  }
  // Named by the time passed in, for example "settings.before-12345.json" for now 12345.
  const auto backup = folder / (std::string(kBackupPrefix) + std::to_string(now) + ".json");
  Status written = write_file_directly(backup, bytes);
  if (!written.ok()) logger("zavo_crm_lib::config")->warn("settings backup failed: {}", written.error());
}

Config load_config(const std::filesystem::path& settings_path) {
  // The earlier app's file is read first, before settings.json is touched.
  return load_config(settings_path, read_legacy_settings());
}

Config load_config(const std::filesystem::path& settings_path, const std::optional<std::string>& legacy_bytes) {
  Config settings;
  bool unreadable = false;
  auto bytes = read_file_bytes(settings_path);
  if (!bytes.ok()) {
    unreadable = true;
  } else {
    auto parsed = parse_record_json(*bytes);
    if (parsed.ok()) {
      settings = read_config_tolerantly(*parsed);
      // A file with an out-of-range value, an extra member or a missing member differs from its
      // rebuilt value and is backed up. Member order alone does not count.
      if (same_json(config_to_json_value(settings), *parsed)) return settings;
    }
    // Text that does not parse is backed up too, and the settings stay at their defaults.
    back_up_settings(settings_path, *bytes, now_ms());
  }
  // A usable main printer ends the load; only without one is the import tried, told whether the
  // file could not be read at all.
  if (printer_target(settings, ReceiptKind::Receipt)) return settings;
  return import_legacy_printer(std::move(settings), unreadable, legacy_bytes, settings_path);
}

Status save_config(const Config& config, const std::filesystem::path& settings_path) {
  Status valid = validate_config(config);
  if (!valid.ok()) return valid;
  const std::filesystem::path folder = settings_path.parent_path();
  // A bare file name with no folder is refused.
  if (folder.empty()) return err(kMissingConfigDirectoryText);
  Status made = create_folders(folder);
  if (!made.ok()) return made;
  return write_file_atomically(settings_path, config_file_text(config));
}

}  // namespace zavo_crm_lib
