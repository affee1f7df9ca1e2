// Platform services that commands use besides the windows. The shell provides real ones; tests fakes.
#pragma once

#include <string>

#include "common/result.hpp"

namespace zavo_crm_lib {

// Opens a URL with the system's default handler.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  virtual Status open(const std::string& url) = 0;
  // Starts the handler without waiting for it; a failure is dropped. Here: at once.
  virtual void open_in_background(const std::string& url) { (void)open(url); }
};

// Start with the system.
class AutostartService {
 public:
  virtual ~AutostartService() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace zavo_crm_lib
