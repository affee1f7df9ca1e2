// Captures the program's log records during a test: each record as "[target][level] message", without
// the time stamp.
#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <sstream>
#include <string>

#include "common/logging.hpp"

namespace zavo_test {

class LogCapture {
 public:
  LogCapture() { zavo_crm_lib::set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)}); }
  ~LogCapture() { zavo_crm_lib::set_log_sinks({std::make_shared<spdlog::sinks::stdout_sink_mt>()}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const {
    std::istringstream in(out_.str());
    std::string line, result;
    while (std::getline(in, line)) {
      // Drop "[date][time]".
      std::size_t pos = 0;
      for (int i = 0; i < 2 && pos != std::string::npos; ++i) {
        pos = line.find(']', pos);
        if (pos != std::string::npos) ++pos;
      }
      result += (pos == std::string::npos ? line : line.substr(pos)) + "\n";
    }
    return result;
  }

 private:
  std::ostringstream out_;
};

}  // namespace zavo_test
