// The receipt host: a hidden window that the program opens with its first receipt and keeps, whose
// page stays loaded with the receipt view's code. Every receipt window is made related to it, so all
// of them share its one web process (no process is started per receipt) and its warm page renders
// their receipts; each receipt window keeps its own label, pending receipt and exchange with its job.
// The host's page calls no command, and the host does not keep the program running.
#pragma once

#include <string>

namespace zavo_crm_lib {

class WindowShell;
struct WindowSpec;

// The host's label. It does not begin with "receipt-", so its page is no receipt window: the
// permission table lets it call nothing.
inline constexpr const char* kReceiptHostLabel = "receipts";

// A hidden, unthrottled window of the receipt pages at 600 x 800, titled "ZAVO receipt", that may
// navigate only among the local pages and opens no other window: what the host and every receipt
// window have in common (a receipt lays out the same in either).
WindowSpec hidden_receipt_page_spec(std::string label, std::string url);

// The hidden host on "index.html?view=receipt-host"; it does not keep the program running.
WindowSpec receipt_host_spec();

// Opens the host when it is not there. A failure is logged ("receipt host not opened: ...") and the
// receipt windows then start processes of their own, as without a host.
void ensure_receipt_host(WindowShell& shell);

}  // namespace zavo_crm_lib
