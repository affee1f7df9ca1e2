/*
 * Resolves the config folder from the environment, with the password database as a fallback for
 * the home folder.
 */
#include "common/xdg_config_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zavo_crm_lib {

std::filesystem::path xdg_config_folder() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home && *config_home && std::filesystem::path(config_home).is_absolute())
    return std::filesystem::path(config_home);
  const char* home = std::getenv("HOME");
  std::string home_dir = home && *home ? home : "";
  if (home_dir.empty()) {
    // If HOME is unset or empty and this lookup also fails, the result is the relative path
    // ".config".
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home_dir = pw->pw_dir;
  }
  return std::filesystem::path(home_dir) / ".config";
}

}  // namespace zavo_crm_lib
