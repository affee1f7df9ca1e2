// last-printer as read at start: valid UTF-8 of at most 300 characters, without white space at its
// start, whatever the file holds.
#include "app/app_state_load.hpp"
#include "fuzz/fuzz_support.hpp"
#include "records/unicode_text.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = scratch().fresh_file("last-printer", as_text(data, size));
  const std::string key = read_last_printer_file(path);
  FUZZ_CHECK(is_valid_utf8(key));
  FUZZ_CHECK(first_characters(key, 300).size() == key.size());
  FUZZ_CHECK(trim_white_space(key).size() == key.size() || trim_white_space(key).data() == key.data());
  return 0;
}
