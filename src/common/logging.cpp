/*
 * Keeps one shared list of spdlog sinks and builds named loggers from it. The list starts as the
 * standard output, and set_log_sinks replaces it; init_logging calls set_log_sinks. g_mutex
 * serialises logger creation against sink replacement.
 */
#include "common/logging.hpp"

#include <mutex>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace zavo_crm_lib {

namespace {
std::mutex g_mutex;
std::vector<spdlog::sink_ptr>& sinks() {
  // This is a function-local static, so the standard output sink exists before any init.
  static std::vector<spdlog::sink_ptr> s{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
  return s;
}
constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S.%e][%n][%l] %v";
}  // namespace

std::shared_ptr<spdlog::logger> logger(const std::string& target) {
  std::lock_guard lock(g_mutex);
  if (auto l = spdlog::get(target)) return l;
  auto& s = sinks();
  auto l = std::make_shared<spdlog::logger>(target, s.begin(), s.end());
  l->set_level(spdlog::level::info);
  l->set_pattern(kPattern, spdlog::pattern_time_type::local);
  l->flush_on(spdlog::level::info);
  spdlog::register_logger(l);
  return l;
}

void set_log_sinks(std::vector<spdlog::sink_ptr> new_sinks) {
  std::lock_guard lock(g_mutex);
  sinks() = std::move(new_sinks);
  // Each registered logger gets a copy of the new list. The pattern is set again because the new
  // sinks carry their own formatters.
  spdlog::apply_all([&](std::shared_ptr<spdlog::logger> l) {
    l->sinks() = sinks();
    l->set_pattern(kPattern, spdlog::pattern_time_type::local);
  });
}

Status init_logging(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::vector<spdlog::sink_ptr> s;
  Status status;
  if (ec) {
    status = err(ec.message());
  } else {
    try {
      s.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / "zavo-crm.log").string(),
                                                                         2'000'000, 4));
    } catch (const std::exception& e) {
      status = err(e.what());
    }
  }
  // The standard output is added on every path, so it stays even when the folder or the file
  // failed.
  s.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  set_log_sinks(std::move(s));
  return status;
}

}  // namespace zavo_crm_lib
