// The program's loggers, one per target ("zavo_crm_lib", "zavo_crm_lib::printing", ...). All share
// the sinks installed by init_logging; before that (in tests) they write to the standard output.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "common/result.hpp"

namespace zavo_crm_lib {

// The logger of one target, made on first use with the current sinks.
std::shared_ptr<spdlog::logger> logger(const std::string& target = "zavo_crm_lib");

// Rotating file "<dir>/zavo-crm.log" (2,000,000 bytes, 5 files kept) plus the standard output,
// level Info, local time. When the folder cannot be made or the file not opened, the standard output
// alone is kept and the reason is returned.
Status init_logging(const std::filesystem::path& dir);

// Replaces the sinks of every logger (tests capture records this way).
void set_log_sinks(std::vector<spdlog::sink_ptr> sinks);

}  // namespace zavo_crm_lib
