// The page bridge: the script that the window "main" runs at the start of every document load of its
// top frame. On the CRM origin only it defines zavoNative and electronAPI for the CRM page (see
// bridge/bridge.js); everywhere else it does nothing.
#pragma once

#include <string>
#include <string_view>

namespace zavo_crm_lib {

// The one place in the template where the native information goes.
inline constexpr std::string_view kNativeInfoPlaceholder = "__ZAVO_NATIVE__";

// The bridge script as the program carries it, with the configured origins and the placeholder.
std::string_view bridge_template();

// The native information as compact JSON: {"platform":"windows","version":"<program version>"}.
std::string native_info_json();

// The template with every occurrence of the placeholder replaced by `native_info` (a JSON text).
std::string build_init_script(std::string_view native_info);

// The script for the window "main": the template filled with native_info_json().
std::string main_window_init_script();

}  // namespace zavo_crm_lib
