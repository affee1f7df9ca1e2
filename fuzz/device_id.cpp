// device-id as read at start. The id that comes out is always 32 hexadecimal digits: the file's own
// when it holds one (white space around it allowed), else a new one, which the file then holds.
#include "fuzz/fuzz_support.hpp"
#include "records/device_id.hpp"
#include "records/file_io.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = scratch().fresh_file("device-id", as_text(data, size));
  const std::string id = load_device_id(path);
  FUZZ_CHECK(is_device_id(id));
  const std::string text(as_text(data, size));
  if (text.find(id) == std::string::npos) {
    auto stored = read_file_bytes(path);
    FUZZ_CHECK(stored.ok() && *stored == id);
  }
  return 0;
}
