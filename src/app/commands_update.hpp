// The update flow shared by the commands check_update and install_update and the automatic update
// task: the check step, the "update-status" events to the settings window, the download with its
// progress events, and the final install-and-restart step.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_read.hpp"
#include "common/result.hpp"
#include "updater/http_get.hpp"
#include "updater/update_record.hpp"

namespace zavo_crm_lib {

class App;

// The UpdateStatus payload: `state`, `version`, `percent` in this order, absent values as null.
OrderedJson update_status_payload(std::string_view state, const std::optional<std::string>& version,
                                  std::optional<double> percent);

// Sends "update-status" while the window `settings` exists; otherwise the status is dropped.
void emit_update_status(App& app, std::string_view state, const std::optional<std::string>& version,
                        std::optional<double> percent);

// Download progress: received × 100 ÷ total, present only with a total that is not 0; not capped.
std::optional<double> download_percent(std::uint64_t received, std::optional<std::uint64_t> total);

// A fresh progress callback for one download: counts the bytes and sends "downloading" per chunk.
ChunkCallback make_download_progress(App& app, std::string version);

// One check for an update, exclusive across the process: the found version, none, or an error text.
asio::awaitable<Result<std::optional<std::string>>> run_update_check(App& app);

// Downloads `update` through the updater service with progress events; the bytes are verified.
asio::awaitable<Result<std::vector<std::uint8_t>>> download_update(App& app, const UpdateRecord& update);

// The refusal of an install while receipts wait to be printed.
inline constexpr std::string_view kWaitForPrinting = "Wait for printing to finish";

// Installs the package and restarts the program. Returns only with an error text: kWaitForPrinting
// when a receipt waits before the install or right before the exec (the program is then unchanged).
asio::awaitable<std::string> install_and_restart(App& app, UpdateRecord update, std::vector<std::uint8_t> package);

}  // namespace zavo_crm_lib
