// The receipt host: a hidden window that the program opens with its first receipt and keeps, whose
// page stays loaded with the receipt view's code. Every receipt window is made related to it, so all
// of them share its one web process (no process is started per receipt) and its warm page renders
// their receipts; each receipt window keeps its own label, pending receipt and exchange with its job.
// The host's page calls no command, and the host does not keep the program running.
#pragma once

#include <atomic>
#include <cstdint>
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

// The hidden host on "index.html?view=receipt-host"; it does not keep the program running. When its
// web process ends (a crash, the memory killer) the host is destroyed at once, so the next receipt
// opens a new one instead of every receipt paying a cold start until the dead host's last receipt.
WindowSpec receipt_host_spec(WindowShell& shell);

// Opens the host when it is not there, and then starts its count of receipts. A failure is logged
// ("receipt host not opened: ...") and the receipt windows then start processes of their own, as
// without a host. Returns whether a host is there.
bool ensure_receipt_host(WindowShell& shell, std::atomic<std::uint32_t>& receipts_in_host);

// Ends the host's web process and destroys the host. A job whose rendering failed calls it: the
// process that every receipt window shares may still be busy with that receipt (a render that never
// settles, a layout that takes minutes), and the next receipt must not wait behind it. The next
// receipt opens a new host in a new process.
void drop_receipt_host(WindowShell& shell);

// Receipts one host renders before it is closed. The web process that the host and the receipt
// windows share keeps about a third of a megabyte of every receipt for as long as it lives, which on
// a till that prints all day adds up; closing the host ends that process with everything it kept.
// The next receipt opens a fresh host and pays for the cold start once.
inline constexpr std::uint32_t kReceiptsPerHost = 100;

// Counts one receipt rendered in the host and closes the host after its `limit`-th. Only the job
// that holds the print queue calls it, once its own receipt window is gone, so no receipt is being
// rendered in the host at that moment.
void count_receipt_in_host(WindowShell& shell, std::atomic<std::uint32_t>& receipts_in_host, std::uint32_t limit);

}  // namespace zavo_crm_lib
