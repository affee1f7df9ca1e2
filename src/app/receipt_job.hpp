// The receipt job: one receipt or kitchen ticket from the page's HTML to the printer. It checks the
// request, chooses the printer from the settings, prints each job key at most once (print journal and
// keys in flight), limits the waiting receipts to 12, renders the HTML in a hidden receipt window
// (one at a time, under the print-queue lock), sends the raster by the printer's mode under that
// printer's own lock, and records the printed key and the last printer. print_receipt, the command
// around it, also records an auto-print attempt for automatic requests.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/command.hpp"
#include "app/receipt_host.hpp"
#include "common/json_read.hpp"
#include "common/result.hpp"
#include "config/print_target.hpp"
#include "config/receipt_kind.hpp"

namespace zavo_crm_lib {

class App;
struct AppState;
class WindowShell;
struct WindowSpec;

inline constexpr std::size_t kMaxReceiptHtmlBytes = 2'500'000;
inline constexpr std::size_t kMaxWaitingJobs = 12;

inline constexpr const char* kInvalidReceiptText = "Invalid receipt";
inline constexpr const char* kAutoPrintOffText = "Auto-print is off on this device";
inline constexpr const char* kChoosePrinterText = "Choose a printer in the app settings first";
inline constexpr const char* kInvalidPrintJobText = "Invalid print job";
inline constexpr const char* kTooManyReceiptsText = "Too many receipts are waiting. Check the printer";
inline constexpr const char* kPrinterQueueTimedOutText = "Printer queue timed out";
inline constexpr const char* kReceiptTimedOutText = "Receipt timed out. Check the printer before retrying";
inline constexpr const char* kReceiptCancelledText = "Receipt was cancelled";
// A job that had not begun writing to its printer when the program began to end.
inline constexpr const char* kProgramEndingText = "Not printed: the app was closing";

// The options of one print request (the `options` argument of print_receipt).
struct PrintOptions {
  std::optional<ReceiptKind> kind;     // none: handled as a receipt
  std::optional<std::string> job_key;  // none: an unkeyed job
  bool auto_print = false;             // the request comes from automatic printing
  std::optional<std::string> label;    // used only for the attempt record

  bool operator==(const PrintOptions&) const = default;
};

// "receipt" or "kitchen"; anything else is refused with the JSON reader's text.
Result<ReceiptKind> receipt_kind_from_value(const Json& value);

// Reads PrintOptions strictly: an object of the keys kind, jobKey, auto, label (others refused, null
// for kind, jobKey and label is absent, `auto` must be a boolean when present), or an array of at
// most four values in that order (missing trailing values take their defaults).
Result<PrintOptions> print_options_from_value(const Json& value);

// The time limits of a job. The program uses the defaults; tests shorten them.
struct ReceiptJobLimits {
  std::chrono::steady_clock::duration print_queue = std::chrono::seconds(120);
  std::chrono::steady_clock::duration reply = std::chrono::seconds(20);
  std::chrono::steady_clock::duration printer = std::chrono::seconds(120);
  std::chrono::steady_clock::duration network_copy = std::chrono::seconds(15);
  // Receipts rendered in one receipt host before it is closed and the next receipt opens another.
  std::uint32_t receipts_per_host = kReceiptsPerHost;
};

// Pause points inside a job, so a test can make two requests meet at an exact step instead of racing
// them. The program leaves them empty.
struct ReceiptJobPauses {
  // A keyed job, after its first look into the print journal and before its key goes in flight.
  std::function<asio::awaitable<void>()> between_checks;
};

// Width of the raster in dots: 384 for 58 mm paper, 576 otherwise.
std::uint64_t width_in_dots(std::uint16_t width_mm);

// "kind=Receipt mode=network copies=1 auto=false keyed=true": the job's part of its log record.
std::string job_description(ReceiptKind kind, const PrintTarget& target, bool auto_print, bool keyed);

// The hidden window that renders one receipt: "receipt-<n>" on the receipt view, 600 x 800. When its
// web process ends, its pending receipt in `state` is cancelled.
WindowSpec receipt_window_spec(const std::string& label, AppState& state);

// The next receipt window label: "receipt-1", "receipt-2", ... for the life of the process.
std::string next_receipt_window_label();

// The job. Success: whether it was skipped (the key was printed or is being printed); failure: the
// error text. Every admitted job writes one log record, "print ok ..." or "print failed ...".
asio::awaitable<Result<bool>> print_receipt_job(App& app, std::string html, PrintOptions options,
                                                ReceiptJobLimits limits = {}, ReceiptJobPauses pauses = {});

// The command body: arguments `html` and `options`, the caller guard, the job, and the attempt record
// of an automatic request with a valid key. Replies {"skipped": bool} or the error text.
asio::awaitable<Reply> print_receipt(Call call, ReceiptJobLimits limits = {});

}  // namespace zavo_crm_lib
