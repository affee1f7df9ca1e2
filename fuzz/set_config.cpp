// The argument of set_config: the page's JSON text read strictly. A record that the reader takes
// writes back (compact form) to text that reads to the same record; validation answers either way.
#include "config/config_json.hpp"
#include "config/config_validate.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = page_json(data, size);
  if (!value.ok()) return 0;
  auto config = config_from_value(*value);
  if (config.ok()) {
    (void)validate_config(*config);
    auto again = parse_json(serialize_config(*config));
    FUZZ_CHECK(again.ok());
    auto reread = config_from_value(*again);
    FUZZ_CHECK(reread.ok() && *reread == *config);
  } else {
    FUZZ_CHECK(!config.error().empty());
  }
  (void)kitchen_printer_from_value(*value);
  return 0;
}
