/*
 * Sends one rendered receipt to its printer, with print_to_target choosing the route by the
 * target's mode. The network route encodes the raster once and opens one connection per copy,
 * asking may_begin before each copy. The system route asks may_begin once, then runs the whole job
 * through print_system on the runtime's blocking pool, where exceptions become error statuses.
 */
#include "app/receipt_output.hpp"

#include <exception>

#include "app/app.hpp"
#include "app/runtime.hpp"
#include "printing/escpos.hpp"
#include "printing/printer_address.hpp"
#include "printing/raw_tcp.hpp"
#include "printing/system_output.hpp"

namespace zavo_crm_lib {

namespace {

asio::awaitable<Status> print_network(const PrintTarget& target, const ReceiptImage& image,
                                      std::chrono::steady_clock::duration copy_limit,
                                      const std::function<bool()>& may_begin, const std::string& stopped_text) {
  // Encoded before the loop, so every copy sends the same bytes and a bad image fails before any
  // connection opens.
  auto bytes = prepare_receipt_raster(image);
  if (!bytes.ok()) co_return err(bytes.error());
  for (unsigned copy = 0; copy < target.copies; ++copy) {
    if (!may_begin()) co_return err(stopped_text);
    // Resolved inside the loop, so with copies=2 the address is checked twice.
    auto address = printer_socket_address(target.host, target.port);
    if (!address.ok()) co_return err(address.error());
    Status sent = co_await send_raw_tcp_within(to_endpoint(*address), *bytes, copy_limit);
    // The first failing copy ends the output, and later copies are not sent.
    if (!sent.ok()) co_return sent;
  }
  co_return Status::success();
}

// Runs on the blocking pool; an exception escaping the output is the task's failure, reported by
// its text.
Status print_system(PrinterSystem* printers, const SystemPrintJob& job) {
  if (!printers) return err(kSystemPrintersUnavailableText);
  try {
    return run_print_job(*printers, job);
  } catch (const std::exception& e) {
    return err(e.what());
  } catch (...) {
    return err("the print task failed");
  }
}

}  // namespace

asio::awaitable<Status> print_to_target(App& app, const PrintTarget& target, ReceiptImage image,
                                        std::chrono::steady_clock::duration copy_limit,
                                        std::function<bool()> may_begin, std::string stopped_text) {
  if (target.mode() == PrintMode::Network) {
    auto network = print_network(target, image, copy_limit, may_begin, stopped_text);
    co_return co_await std::move(network);
  }
  // A system job is checked only once, as a whole.
  if (!may_begin()) co_return err(stopped_text);
  SystemPrintJob job = system_print_job(target, std::move(image));
  PrinterSystem* printers = app.services().printers;
  // The lambda refers to job, which lives in this coroutine's frame until run_blocking's result is
  // awaited.
  auto output = [printers, &job]() { return print_system(printers, job); };
  co_return co_await run_blocking(app.runtime().blocking_executor(), std::move(output));
}

}  // namespace zavo_crm_lib
