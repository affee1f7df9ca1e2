// The receipt commands: print_receipt (the receipt job), receipt_data and finish_receipt (the
// exchange with the hidden receipt window) and print_status.
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "app/print_status.hpp"
#include "app/receipt_exchange.hpp"
#include "app/receipt_job.hpp"

namespace zavo_crm_lib {

void register_receipt_commands(CommandTable& table) {
  table.add_task("print_receipt", [](Call call) { return print_receipt(std::move(call)); });
  table.add("receipt_data", Placement::Sync, receipt_data);
  table.add_task("finish_receipt", finish_receipt);
  table.add("print_status", Placement::Sync, print_status);
}

}  // namespace zavo_crm_lib
