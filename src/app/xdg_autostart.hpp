// Start with the system on a desktop that follows the XDG autostart rules: an entry
// "<identifier>.desktop" in $XDG_CONFIG_HOME/autostart/ whose Exec line starts this program.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/services.hpp"

namespace zavo_crm_lib {

class XdgAutostart : public AutostartService {
 public:
  // `entry` is the path of the .desktop file; `program` the executable that the entry starts.
  XdgAutostart(std::filesystem::path entry, std::string program);

  // The entry of this program: $XDG_CONFIG_HOME (or $HOME/.config when it is unset, empty or not an
  // absolute path) / "autostart" / "<application identifier>.desktop", starting /proc/self/exe.
  static std::unique_ptr<XdgAutostart> for_this_program();

  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  const std::filesystem::path& entry_path() const { return entry_; }

 private:
  std::filesystem::path entry_;
  std::string program_;
};

// The program path as one quoted argument of a desktop entry's Exec key: enclosed in double quotes
// with '"', '`', '$' and '\' escaped, '%' doubled, and then the string escapes of the key file
// (backslash, line feed, tab, carriage return) applied, so no path can add arguments or field codes.
std::string desktop_exec_argument(std::string_view program);

// The whole desktop entry that starts `program`.
std::string autostart_entry_text(std::string_view program);

// The folder that holds the autostart entries, from the environment.
std::filesystem::path xdg_autostart_folder();

}  // namespace zavo_crm_lib
