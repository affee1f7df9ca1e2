// The network printer commands of the local pages: the connection test and the network scan.
#include <chrono>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "app/guards.hpp"
#include "config/printer_address.hpp"
#include "discovery/scan.hpp"
#include "printing/raw_tcp.hpp"
#include "printing/tcp_connect.hpp"

namespace zavo_crm_lib {

namespace {

constexpr std::chrono::seconds kConnectionTestLimit{3};

// One connection to the printer within 3 s, closed at once: nothing is sent, nothing is stored.
asio::awaitable<Reply> test_printer(Call call) {
  auto host = arg_required<std::string>(call, "host", read_string);
  if (!host.ok()) co_return Reply::failure(host.error());
  auto port = arg_required<std::uint16_t>(call, "port", read_u16);
  if (!port.ok()) co_return Reply::failure(port.error());
  if (auto allowed = require_local_origin(call.caller); !allowed.ok()) co_return Reply::failure(allowed.error());

  auto address = printer_socket_address(*host, *port);
  if (!address.ok()) co_return Reply::failure(address.error());
  auto attempt = co_await connect_and_close(to_endpoint(*address), kConnectionTestLimit);
  switch (attempt.outcome) {
    case ConnectAttempt::Outcome::Opened:
      co_return Reply::success();
    case ConnectAttempt::Outcome::TimedOut:
      co_return Reply::failure(kPrinterTimedOutText);
    case ConnectAttempt::Outcome::Failed:
      break;
  }
  co_return Reply::failure(attempt.error);
}

// The last printer's "host:port" when it was a network printer; none otherwise or when the lock is
// poisoned.
std::optional<std::string> last_network(AppState& state) {
  auto last = state.last_printer.lock_healthy();
  if (!last) return std::nullopt;
  const std::string& key = **last;
  if (key.rfind("tcp:", 0) != 0) return std::nullopt;
  return key.substr(4);
}

asio::awaitable<Reply> scan_printers(Call call) {
  auto prefix = arg_optional<std::string>(call, "prefix", read_string);
  if (!prefix.ok()) co_return Reply::failure(prefix.error());
  if (auto allowed = require_local_origin(call.caller); !allowed.ok()) co_return Reply::failure(allowed.error());

  auto network = read_scan_prefix(*prefix);
  if (!network.ok()) co_return Reply::failure(network.error());
  auto result = co_await scan_network(call.app->runtime().blocking_executor(), std::move(*network));
  if (!result.ok()) co_return Reply::failure(result.error());
  result->last_network = last_network(call.app->state());
  co_return Reply::success_ordered(scan_result_json(*result));
}

}  // namespace

void register_network_commands(CommandTable& table) {
  table.add_task("test_printer", test_printer);
  table.add_task("scan_printers", scan_printers);
}

}  // namespace zavo_crm_lib
