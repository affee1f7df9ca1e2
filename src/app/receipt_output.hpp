// Output of one rendered receipt by the printer's mode: for a network printer the raster is checked
// and encoded once, then each copy goes over a new raw TCP connection (the address rule applied before
// every copy, 15 s per copy); for a system printer the whole job runs on the runtime's blocking pool.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "common/result.hpp"
#include "config/print_target.hpp"
#include "printing/printer_system.hpp"
#include "printing/receipt_image.hpp"

namespace zavo_crm_lib {

class App;

inline constexpr const char* kSystemPrintersUnavailableText = "System printers are unavailable";

// Sends the image to the target (system modes through the app's printer service; without one a
// system-mode job fails with kSystemPrintersUnavailableText); the first failing copy ends the output with its error text.
// `may_begin` is asked before each network copy and before a system job: when it says no (the program
// is ending), nothing more is sent and the output fails with `stopped_text`; a copy already begun
// is finished.
asio::awaitable<Status> print_to_target(App& app, const PrintTarget& target, ReceiptImage image,
                                        std::chrono::steady_clock::duration copy_limit,
                                        std::function<bool()> may_begin, std::string stopped_text);

}  // namespace zavo_crm_lib
