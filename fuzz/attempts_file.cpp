// auto-print-attempts.json as read at start. At most 30 attempts come out; their file form loads
// back to the same list, and the command reply of the list is valid JSON.
#include "fuzz/fuzz_support.hpp"
#include "records/attempts.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = scratch().fresh_file("auto-print-attempts.json", as_text(data, size));
  const AttemptLog log = load_attempts(path);
  FUZZ_CHECK(log.entries.size() <= kMaxAttempts);

  const auto again = scratch().fresh_file("auto-print-attempts.json", attempts_file_text(log));
  FUZZ_CHECK(load_attempts(again).entries == log.entries);

  // auto_print_attempts answers with this JSON text.
  const std::string reply = attempts_to_json(attempts_snapshot(log)).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  FUZZ_CHECK(parse_json(reply).ok());
  return 0;
}
