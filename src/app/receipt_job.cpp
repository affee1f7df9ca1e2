#include "app/receipt_job.hpp"

#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/attempt_recording.hpp"
#include "app/current_settings.hpp"
#include "app/guards.hpp"
#include "app/pending_receipt.hpp"
#include "app/print_gate.hpp"
#include "app/print_job_ticket.hpp"
#include "app/printer_locks.hpp"
#include "app/receipt_exchange.hpp"
#include "app/receipt_host.hpp"
#include "app/receipt_output.hpp"
#include "app/window_shell.hpp"
#include "common/logging.hpp"
#include "records/attempt_text.hpp"
#include "records/attempts.hpp"
#include "records/clock.hpp"
#include "records/print_journal.hpp"
#include "records/reader_texts.hpp"
#include "records/unicode_text.hpp"

namespace zavo_crm_lib {

using asio::experimental::as_tuple;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr const char* kOptionsStruct = "struct PrintOptions";
constexpr std::array<std::string_view, 4> kOptionKeys{"kind", "jobKey", "auto", "label"};
constexpr std::array<std::string_view, 2> kKindNames{"receipt", "kitchen"};

// Process-wide running number of the receipt windows; the first window is "receipt-1".
std::atomic<std::uint64_t> receipt_window_counter{1};

Result<std::optional<std::string>> read_optional_text(const Json& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto s = read_string(v);
  if (!s.ok()) return err(s.error());
  return std::optional<std::string>(std::move(*s));
}

Result<std::optional<ReceiptKind>> read_optional_kind(const Json& v) {
  if (v.is_null()) return std::optional<ReceiptKind>();
  auto k = receipt_kind_from_value(v);
  if (!k.ok()) return err(k.error());
  return std::optional<ReceiptKind>(*k);
}

// Reads one option into `options`; `index` is its place in kOptionKeys.
Status read_option(PrintOptions& options, std::size_t index, const Json& v) {
  switch (index) {
    case 0: {
      auto k = read_optional_kind(v);
      if (!k.ok()) return err(k.error());
      options.kind = *k;
      return {};
    }
    case 1: {
      auto s = read_optional_text(v);
      if (!s.ok()) return err(s.error());
      options.job_key = std::move(*s);
      return {};
    }
    case 2: {
      auto b = read_bool(v);
      if (!b.ok()) return err(b.error());
      options.auto_print = *b;
      return {};
    }
    default: {
      auto s = read_optional_text(v);
      if (!s.ok()) return err(s.error());
      options.label = std::move(*s);
      return {};
    }
  }
}

// Awaits `operation` unless the print gate closes first (the program is ending): none then, and the
// operation is abandoned.
template <class T>
asio::awaitable<std::optional<T>> unless_closing(PrintGate& gate, asio::awaitable<T> operation) {
  // Both sides are named before the co_await (g++ 12 may destroy temporaries inside it twice).
  auto closing = gate.wait_closed();
  auto race = std::move(operation) || std::move(closing);
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return std::nullopt;
  co_return std::get<0>(std::move(first));
}

// Waits for the receipt window's answer at most `limit`.
asio::awaitable<Result<ReceiptImage>> wait_for_answer(ReceiptChannel& channel,
                                                      std::chrono::steady_clock::duration limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // Both sides are named before the co_await (g++ 12 may destroy temporaries inside it twice).
  auto answer_or_error = channel.async_receive(as_tuple(asio::use_awaitable));
  auto expiry = timer.async_wait(as_tuple(asio::use_awaitable));
  auto race = std::move(answer_or_error) || std::move(expiry);
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return err(kReceiptTimedOutText);
  auto [ec, answer] = std::get<0>(std::move(first));
  if (ec) co_return err(kReceiptCancelledText);
  if (!answer.ok) co_return err(std::move(answer.error));
  co_return std::move(answer.image);
}

// The text of the exception being handled.
std::string thrown_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// After a receipt window's answer, error or time-out: the window is destroyed, the host dropped when
// the rendering `failed` while it was there, and the slot emptied. "Printer busy" when the slot's lock
// is poisoned.
Status end_rendering(App& app, const std::string& label, bool failed, const ReceiptJobLimits& limits) {
  AppState& state = app.state();
  WindowShell& shell = app.shell();
  try {
    // Destroyed, not asked to close: the receipt view has nothing to save.
    if (shell.has_window(label)) (void)shell.destroy(label);
    if (failed) drop_receipt_host(shell);
    count_receipt_in_host(shell, state.receipts_in_host, limits.receipts_per_host);
  } catch (...) {
    logger()->warn("receipt window `{}` not cleaned up: {}", label, thrown_text());
  }
  std::optional<PendingReceipt> taken;
  auto slot = state.pending_receipt.lock();
  if (slot.poisoned()) return err(kPrinterBusyText);
  taken = std::exchange(*slot, std::nullopt);
  return Status::success();
}

// The rendering unit: the print-queue lock, the pending receipt, the hidden window and its answer.
// Whatever happens, the window is destroyed and the slot emptied before the queue is released.
asio::awaitable<Result<ReceiptImage>> render_receipt(App& app, std::string html, std::uint64_t width,
                                                     const ReceiptJobLimits& limits) {
  AppState& state = app.state();
  auto queueing = unless_closing(state.print_gate, state.print_queue.lock_for(limits.print_queue));
  auto queued = co_await std::move(queueing);
  if (!queued) co_return err(kProgramEndingText);
  auto queue = std::move(*queued);
  if (!queue) co_return err(kPrinterQueueTimedOutText);

  auto channel = std::make_shared<ReceiptChannel>(co_await asio::this_coro::executor, 1);
  const std::string label = next_receipt_window_label();

  // What is thrown while the receipt is placed and its window built fails this job only, and the
  // window and the slot are cleaned up below as after any other failure.
  bool host = false;
  Status built = Status::success();
  try {
    bool placed = false;
    {
      PendingReceipt pending{ReceiptReplySender(channel), label, std::move(html), width};
      auto slot = state.pending_receipt.lock();
      if (!slot.poisoned()) {
        *slot = std::move(pending);
        placed = true;
      }
    }
    if (!placed) co_return err(kPrinterBusyText);
    host = ensure_receipt_host(app.shell(), state.receipts_in_host);
    built = app.shell().create_window(receipt_window_spec(label, state));
  } catch (...) {
    built = err(thrown_text());
  }

  Result<ReceiptImage> result = err(kReceiptCancelledText);
  if (built.ok()) {
    // The program ending does not wait for a rendering: the job fails and says why.
    auto answering = unless_closing(state.print_gate, wait_for_answer(*channel, limits.reply));
    auto answer = co_await std::move(answering);
    result = answer ? std::move(*answer) : Result<ReceiptImage>(err(kProgramEndingText));
  } else {
    // A window the shell would not build because the program is ending fails with the closing text.
    result = err(state.print_gate.closed() ? std::string(kProgramEndingText) : built.error());
  }
  Status cleaned = end_rendering(app, label, host && built.ok() && !result.ok(), limits);
  if (!cleaned.ok()) co_return err(cleaned.error());
  co_return result;
}

// Whether the print journal holds the key; "Printer busy" when its lock is poisoned. The lock is held
// for this look only.
Result<bool> journal_holds(AppState& state, const std::string& key) {
  auto journal = lock_or_printer_busy(state.print_journal);
  if (!journal.ok()) return err(journal.error());
  return journal_contains(**journal, key);
}

// Renders, then prints under the printer's own lock (never while holding the print queue).
asio::awaitable<Status> render_and_print(App& app, std::string html, const PrintTarget& target,
                                         std::uint64_t width, const ReceiptJobLimits& limits) {
  auto image = co_await render_receipt(app, std::move(html), width, limits);
  if (!image.ok()) co_return err(image.error());

  PrintGate& gate = app.state().print_gate;
  if (gate.closed()) co_return err(kProgramEndingText);
  auto lock = printer_lock(app.state(), target);
  if (!lock.ok()) co_return err(lock.error());
  auto waiting = unless_closing(gate, (*lock)->lock_for(limits.printer));
  auto turn = co_await std::move(waiting);
  if (!turn) co_return err(kProgramEndingText);
  auto held = std::move(*turn);
  if (!held) co_return err(kPrinterQueueTimedOutText);
  // From here a copy once begun is finished (or fails) within its own limit, also when the program
  // is ending; no copy begins after that.
  auto still_running = [&gate]() { return !gate.closed(); };
  auto output =
      print_to_target(app, target, std::move(*image), limits.network_copy, still_running, kProgramEndingText);
  co_return co_await std::move(output);
}

}  // namespace

Result<ReceiptKind> receipt_kind_from_value(const Json& value) {
  if (!value.is_string()) return err(invalid_type(value, "enum ReceiptKind"));
  const auto& name = value.get_ref<const std::string&>();
  if (name == "receipt") return ReceiptKind::Receipt;
  if (name == "kitchen") return ReceiptKind::Kitchen;
  return err(unknown_variant_text(name, kKindNames));
}

Result<PrintOptions> print_options_from_value(const Json& value) {
  PrintOptions options;
  if (value.is_array()) {
    if (value.size() > kOptionKeys.size()) return err(invalid_length_text(value.size(), "fewer elements in array"));
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto s = read_option(options, i, value[i]); !s.ok()) return err(s.error());
    }
    return options;
  }
  if (!value.is_object()) return err(invalid_type(value, kOptionsStruct));
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::size_t index = 0;
    while (index < kOptionKeys.size() && kOptionKeys[index] != it.key()) ++index;
    if (index == kOptionKeys.size()) return err(unknown_field_text(it.key(), kOptionKeys));
    if (auto s = read_option(options, index, it.value()); !s.ok()) return err(s.error());
  }
  return options;
}

std::uint64_t width_in_dots(std::uint16_t width_mm) { return width_mm == 58 ? 384 : 576; }

std::string job_description(ReceiptKind kind, const PrintTarget& target, bool auto_print, bool keyed) {
  std::string d = "kind=";
  d += receipt_kind_log_name(kind);
  d += " mode=";
  d += print_mode_name(target.mode());
  d += " copies=" + std::to_string(target.copies);
  d += auto_print ? " auto=true" : " auto=false";
  d += keyed ? " keyed=true" : " keyed=false";
  return d;
}

WindowSpec receipt_window_spec(const std::string& label, AppState& state) {
  WindowSpec spec = hidden_receipt_page_spec(label, "index.html?view=receipt");
  // In the receipt host's web process: no process starts for the window, and the host renders.
  spec.related_to = kReceiptHostLabel;
  // A page whose process is gone never answers: its job fails now instead of at its time limit.
  spec.on_web_process_ended = [&state, label](const std::string&) { cancel_pending_receipt(state, label); };
  return spec;
}

std::string next_receipt_window_label() { return "receipt-" + std::to_string(receipt_window_counter.fetch_add(1)); }

// g++ 12 warns of a mismatched new and delete in the frames of the two coroutines below: asio's frame
// has its own operator new and delete (awaitable_frame_base), which take memory from and give it back
// to asio's recycling allocator, and that allocator falls back to the global operator new and delete.
// Once the frame's operator new is inlined, g++ pairs the global new inside it with the frame's own
// delete and reports a mismatch that is not there. Silenced for these two definitions only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

asio::awaitable<Result<bool>> print_receipt_job(App& app, std::string html, PrintOptions options,
                                                ReceiptJobLimits limits, ReceiptJobPauses pauses) {
  if (html.size() > kMaxReceiptHtmlBytes || trim_white_space(html).empty()) co_return err(kInvalidReceiptText);

  auto settings = current_settings(app);
  if (!settings.ok()) co_return err(settings.error());
  const ReceiptKind kind = options.kind.value_or(ReceiptKind::Receipt);
  if (options.auto_print) {
    const bool on = kind == ReceiptKind::Kitchen ? settings->auto_print : settings->auto_print_receipt;
    if (!on) co_return err(kAutoPrintOffText);
  }
  const auto target = printer_target(*settings, kind);
  if (!target) co_return err(kChoosePrinterText);

  const std::optional<std::string>& key = options.job_key;
  if (!key ? options.auto_print : !is_valid_job_key(*key)) co_return err(kInvalidPrintJobText);

  AppState& state = app.state();
  std::optional<InFlightEntry> entry;
  if (key) {
    auto printed = journal_holds(state, *key);
    if (!printed.ok()) co_return err(printed.error());
    if (*printed) co_return true;
    if (pauses.between_checks) {
      auto paused = pauses.between_checks();
      co_await std::move(paused);
    }
    auto claimed = claim_in_flight(state, *key);
    if (!claimed.ok()) co_return err(claimed.error());
    if (!*claimed) co_return true;
    entry = std::move(*claimed);
    // Another job with this key may have printed, journalled it and left the set between the first
    // look and the claim: look again now that the key is held, so the order never prints twice.
    auto printed_meanwhile = journal_holds(state, *key);
    if (!printed_meanwhile.ok() || *printed_meanwhile) {
      (void)release_in_flight(state, *entry);
      if (!printed_meanwhile.ok()) co_return err(printed_meanwhile.error());
      co_return true;
    }
  }

  // No job starts once the program is ending.
  if (state.print_gate.closed()) {
    if (entry && !release_in_flight(state, *entry)) co_return err(kPrinterBusyText);
    co_return err(kProgramEndingText);
  }
  // Admission: the value before the addition decides, so two jobs can never both be the 12th.
  if (state.waiting_jobs.fetch_add(1) >= kMaxWaitingJobs) {
    state.waiting_jobs.fetch_sub(1);
    if (entry && !release_in_flight(state, *entry)) co_return err(kPrinterBusyText);
    co_return err(kTooManyReceiptsText);
  }
  PrintJobTicket ticket(state, std::move(entry));

  const std::string description = job_description(kind, *target, options.auto_print, key.has_value());
  // Thrown or returned, a failure is logged below like any other.
  Status printed = Status::success();
  try {
    printed = co_await render_and_print(app, std::move(html), *target, width_in_dots(target->width_mm), limits);
  } catch (...) {
    printed = err(thrown_text());
  }
  if (!printed.ok()) {
    logger("zavo_crm_lib")->warn("print failed {}: {}", description, printed.error());
    ticket.release();
    co_return err(printed.error());
  }
  logger("zavo_crm_lib")->info("print ok {}", description);

  if (key) {
    auto journal = state.print_journal.lock_healthy();
    if (!journal) {
      ticket.release();
      co_return err(kPrinterBusyText);
    }
    // On a failed save the key stays in the journal in memory, so a retry of the printed job is
    // skipped in this run although the reply is the save error.
    Status saved = journal_insert(**journal, *key, now_ms());
    journal.reset();
    if (!saved.ok()) {
      ticket.release();
      co_return err(saved.error());
    }
  }
  remember_last_printer(state, *target);
  ticket.release();
  co_return false;
}

asio::awaitable<Reply> print_receipt(Call call, ReceiptJobLimits limits) {
  auto html = arg_required<std::string>(call, "html", read_string);
  if (!html.ok()) co_return Reply::failure(html.error());
  auto options = arg_optional<PrintOptions>(call, "options", print_options_from_value);
  if (!options.ok()) co_return Reply::failure(options.error());
  if (auto s = require_crm_or_local_origin(call.caller); !s.ok()) co_return Reply::failure(s.error());

  PrintOptions opts = options->value_or(PrintOptions{});
  // Only an automatic request with a valid key leaves an attempt record.
  std::optional<std::string> attempt_key;
  std::string attempt_label;
  if (opts.auto_print && opts.job_key && is_valid_job_key(*opts.job_key)) {
    attempt_key = *opts.job_key;
    if (opts.label) attempt_label = clean_label(*opts.label, kLabelMaxChars);
  }

  App& app = *call.app;
  // The program's end waits for this request until its attempt is recorded.
  PrintGate::Visit inside = app.state().print_gate.enter();
  // Whatever ends the job, thrown or returned, an automatic request leaves its attempt record.
  Result<bool> result = err(kReceiptCancelledText);
  try {
    result = co_await print_receipt_job(app, std::move(*html), std::move(opts), limits);
  } catch (...) {
    result = err(thrown_text());
  }

  if (attempt_key) {
    AttemptReason reason = AttemptReason::Failed;
    std::string detail;
    if (result.ok()) {
      reason = *result ? AttemptReason::Skipped : AttemptReason::Printed;
    } else if (result.error() == kAutoPrintOffText) {
      reason = AttemptReason::Off;
    } else if (result.error() == kChoosePrinterText) {
      reason = AttemptReason::NoPrinter;
    } else {
      detail = clamp_text(result.error());
    }
    record_auto_print_attempt(app, std::move(*attempt_key), std::move(attempt_label), reason, std::move(detail));
  }

  if (!result.ok()) co_return Reply::failure(result.error());
  co_return Reply::success(Json{{"skipped", *result}});
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace zavo_crm_lib
