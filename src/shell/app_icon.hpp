#pragma once

#include <cstddef>
#include <filesystem>

#include "common/result.hpp"

namespace zavo_crm_lib::shell {

extern const unsigned char kAppIconPng[];
extern const std::size_t kAppIconPngSize;

// Writes the icon as "<dir>/zavo-crm.png" (the tray reads it from there) and makes it the icon of
// the program's windows, those already made included.
Status install_app_icon(const std::filesystem::path& dir);

}  // namespace zavo_crm_lib::shell
