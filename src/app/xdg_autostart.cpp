/*
 * Manages an XDG autostart entry. Enabling writes a desktop file whose Exec line starts the given
 * program, disabling removes that file, and the existence of the file counts as enabled.
 * for_this_program derives both the entry path and the program path from the environment and
 * /proc/self/exe.
 */
#include "app/xdg_autostart.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "build_config.hpp"
#include "common/xdg_config_folder.hpp"
#include "records/atomic_write.hpp"
#include "records/file_io.hpp"

namespace zavo_crm_lib {

// Two escaping layers are applied in order. For example, the path /a"b%c first becomes "/a\"b%%c",
// and then the key-file pass doubles the backslash to give "/a\\"b%%c". A reader undoes the layers
// in the reverse order.
std::string desktop_exec_argument(std::string_view program) {
  // The quoting rule of the Exec key.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The string escapes of the key file, applied on top.
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string autostart_entry_text(std::string_view program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=ZAVO CRM\n"
         "Exec=" +
         desktop_exec_argument(program) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::filesystem::path xdg_autostart_folder() { return xdg_config_folder() / "autostart"; }

XdgAutostart::XdgAutostart(std::filesystem::path entry, std::string program)
    : entry_(std::move(entry)), program_(std::move(program)) {}

std::unique_ptr<XdgAutostart> XdgAutostart::for_this_program() {
  std::error_code ec;
  // If the link cannot be read, the program path stays empty, and enable then refuses to write an
  // entry.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return std::make_unique<XdgAutostart>(xdg_autostart_folder() / (std::string(build::kAppIdentifier) + ".desktop"),
                                        ec ? std::string() : self.string());
}

Status XdgAutostart::enable() {
  if (program_.empty()) return err("the program's own path is unknown");
  Status made = create_folders(entry_.parent_path());
  if (!made.ok()) return made;
  return write_file_atomically(entry_, autostart_entry_text(program_));
}

Status XdgAutostart::disable() {
  // A missing file already means disabled, so ENOENT is not an error.
  if (::unlink(entry_.c_str()) != 0 && errno != ENOENT) return err(os_error_text(errno));
  return {};
}

Result<bool> XdgAutostart::is_enabled() {
  struct stat st {};
  // Any file at the path counts as enabled, whatever its contents.
  if (::stat(entry_.c_str(), &st) == 0) return true;
  // ENOTDIR means a component of the path is a file, so the entry cannot exist.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return err(os_error_text(errno));
}

}  // namespace zavo_crm_lib
