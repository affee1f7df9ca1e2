#include "app/receipt_host.hpp"

#include <utility>

#include "app/navigation.hpp"
#include "app/window_shell.hpp"
#include "common/logging.hpp"

namespace zavo_crm_lib {

WindowSpec hidden_receipt_page_spec(std::string label, std::string url) {
  WindowSpec spec;
  spec.label = std::move(label);
  spec.url = std::move(url);
  spec.title = "ZAVO receipt";
  spec.width = 600;
  spec.height = 800;
  spec.visible = false;
  // The main window's browser settings: a hidden receipt page must not have its timers throttled.
  spec.background_throttling = false;
  spec.on_navigation = [](const std::string& url) { return allow_local_navigation(url); };
  spec.on_new_window = [](const NewWindowRequest& r) { return deny_new_window(r); };
  return spec;
}

WindowSpec receipt_host_spec(WindowShell& shell) {
  WindowSpec spec = hidden_receipt_page_spec(kReceiptHostLabel, "index.html?view=receipt-host");
  spec.keeps_program_running = false;
  spec.on_web_process_ended = [&shell](const std::string&) { (void)shell.destroy(kReceiptHostLabel); };
  return spec;
}

bool ensure_receipt_host(WindowShell& shell, std::atomic<std::uint32_t>& receipts_in_host) {
  if (shell.has_window(kReceiptHostLabel)) return true;
  receipts_in_host = 0;
  Status opened = shell.create_window(receipt_host_spec(shell));
  if (!opened.ok()) {
    logger()->warn("receipt host not opened: {}", opened.error());
    return false;
  }
  logger()->info("receipt host opened");
  return true;
}

void drop_receipt_host(WindowShell& shell) {
  if (!shell.has_window(kReceiptHostLabel)) return;
  (void)shell.end_web_process(kReceiptHostLabel);
  // Destroyed here rather than left to its handler, which the shell calls only on a later turn of the
  // main loop (and then finds the host gone).
  if (shell.has_window(kReceiptHostLabel)) (void)shell.destroy(kReceiptHostLabel);
}

void count_receipt_in_host(WindowShell& shell, std::atomic<std::uint32_t>& receipts_in_host, std::uint32_t limit) {
  if (receipts_in_host.fetch_add(1) + 1 < limit) return;
  receipts_in_host = 0;
  if (shell.has_window(kReceiptHostLabel)) (void)shell.destroy(kReceiptHostLabel);
}

}  // namespace zavo_crm_lib
