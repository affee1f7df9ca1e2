// The remembered size and position of the window "main" (".window-state.json" in the application
// data folder). Only "main" is ever remembered; maximised and full-screen states are not.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.hpp"

namespace zavo_crm_lib {

struct WindowGeometry {
  int x = 0, y = 0;
  int width = 0, height = 0;  // inner size, logical units
};

// True exactly for the label "main".
bool main_window_state_filter(const std::string& label);

// None when the file is missing, damaged or holds no usable geometry for "main".
std::optional<WindowGeometry> load_window_state(const std::filesystem::path& file);
Status save_window_state(const std::filesystem::path& file, const WindowGeometry& geometry);

}  // namespace zavo_crm_lib
