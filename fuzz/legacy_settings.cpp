// The earlier Windows app's config.json, offered to the import on a first start (no settings.json).
// The settings that come out pass validation; when the import saved them, they load back unchanged.
#include <filesystem>

#include "config/config_validate.hpp"
#include "config/settings_file.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scratch().clear();
  const auto path = scratch() / "settings.json";
  const Config imported = load_config(path, std::string(as_text(data, size)));
  FUZZ_CHECK(validate_config(imported).ok());
  if (std::filesystem::exists(path)) FUZZ_CHECK(load_config(path, std::nullopt) == imported);
  return 0;
}
