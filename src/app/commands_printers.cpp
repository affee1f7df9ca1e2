// The system printer command of the local pages: the installed printers with their classes, the
// default printer and the printer that printed last.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "app/guards.hpp"
#include "app/receipt_output.hpp"
#include "printing/system_printers.hpp"

namespace zavo_crm_lib {

namespace {

// The last printer key, copied under its lock; empty when the lock is poisoned.
std::string last_printer_key(App& app) {
  if (!app.has_state()) return {};
  auto last = app.state().last_printer.lock_healthy();
  return last ? **last : std::string();
}

// The list is read on the blocking pool, fresh on every call.
asio::awaitable<Reply> get_printers(Call call) {
  if (auto allowed = require_local_origin(call.caller); !allowed.ok()) co_return Reply::failure(allowed.error());
  PrinterSystem* printers = call.app->services().printers;
  if (!printers) co_return Reply::failure(kSystemPrintersUnavailableText);

  std::optional<Result<std::vector<SystemPrinter>>> listed;
  try {
    auto listing = [printers] { return list_system_printers(printers->directory()); };
    listed.emplace(co_await run_blocking(call.app->runtime().blocking_executor(), std::move(listing)));
  } catch (const std::exception& e) {
    co_return Reply::failure(e.what());
  }
  if (!listed->ok()) co_return Reply::failure(listed->error());

  auto list = std::move(listed->value());
  mark_last_printer(list, last_printer_key(*call.app));
  co_return Reply::success_ordered(system_printers_json(list));
}

}  // namespace

void register_printer_commands(CommandTable& table) { table.add_task("get_printers", get_printers); }

}  // namespace zavo_crm_lib
