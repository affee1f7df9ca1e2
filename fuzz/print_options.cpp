// The page's arguments of print_receipt and auto_print_note as the shell hands them over (parsed from
// the message text): the print options, the receipt kind and the auto-print note, read strictly.
#include "app/receipt_job.hpp"
#include "fuzz/fuzz_support.hpp"
#include "records/attempts.hpp"
#include "records/print_journal.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = page_json(data, size);
  if (!value.ok()) return 0;
  auto options = print_options_from_value(*value);
  if (options.ok() && options->job_key) (void)is_valid_job_key(*options->job_key);
  if (!options.ok()) FUZZ_CHECK(!options.error().empty());
  (void)receipt_kind_from_value(*value);
  auto note = auto_print_note_from_value(*value);
  if (!note.ok()) FUZZ_CHECK(!note.error().empty());
  return 0;
}
