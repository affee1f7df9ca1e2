/*
 * Builds the script for the window "main". It copies the compiled-in bridge template and puts the
 * compact native information JSON in place of each placeholder.
 */
#include "app/bridge.hpp"

#include "bridge_template.hpp"
#include "build_config.hpp"
#include "common/json_read.hpp"

namespace zavo_crm_lib {

std::string_view bridge_template() { return build::kBridgeTemplate; }

std::string native_info_json() {
  OrderedJson info = OrderedJson::object();
  // The CRM page knows its desktop host by this platform name.
  info["platform"] = "windows";
  info["version"] = build::kVersion;
  return info.dump();
}

std::string build_init_script(std::string_view native_info) {
  std::string script(bridge_template());
  // Each search starts again past the inserted text, so a native_info that itself contains the
  // placeholder is not replaced again, and the loop always ends.
  for (std::size_t at = script.find(kNativeInfoPlaceholder); at != std::string::npos;
       at = script.find(kNativeInfoPlaceholder, at + native_info.size())) {
    script.replace(at, kNativeInfoPlaceholder.size(), native_info);
  }
  return script;
}

std::string main_window_init_script() { return build_init_script(native_info_json()); }

}  // namespace zavo_crm_lib
