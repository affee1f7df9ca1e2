// settings.json as the loader reads it at start. Whatever the bytes, the settings that come out pass
// validation, and their file form loads back to the same settings in the clean form (no backup).
#include "config/config_json.hpp"
#include "config/config_validate.hpp"
#include "config/settings_file.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = scratch().fresh_file("settings.json", as_text(data, size));
  const Config loaded = load_config(path, std::nullopt);
  FUZZ_CHECK(validate_config(loaded).ok());

  const std::string file_form = config_file_text(loaded);
  auto parsed = parse_json(file_form);
  FUZZ_CHECK(parsed.ok());
  FUZZ_CHECK(config_to_json_value(loaded) == *parsed);
  FUZZ_CHECK(read_config_tolerantly(*parsed) == loaded);

  // The compact form of command replies reads back strictly to the same record.
  auto compact = parse_json(serialize_config(loaded));
  FUZZ_CHECK(compact.ok());
  auto strict = config_from_value(*compact);
  FUZZ_CHECK(strict.ok() && *strict == loaded);
  return 0;
}
