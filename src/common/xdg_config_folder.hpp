// The user's XDG config folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. Used by
// the autostart entry and by the look for the earlier app's settings file.
#pragma once

#include <filesystem>

namespace zavo_crm_lib {

// $XDG_CONFIG_HOME (when it is set, not empty and absolute), else $HOME/.config, with the password
// database's home folder when HOME is unset or empty.
std::filesystem::path xdg_config_folder();

}  // namespace zavo_crm_lib
