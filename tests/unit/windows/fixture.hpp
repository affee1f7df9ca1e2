// An App over the fake shell and opener, and the configured hosts for the test tables.
#pragma once

#include <future>
#include <string>

#include "app/app.hpp"
#include "app/guards.hpp"
#include "build_config.hpp"
#include "fakes.hpp"

namespace zavo_crm_lib::testing {

struct AppFixture {
  FakeShell shell;
  FakeOpener opener;
  Runtime runtime{1, 1};
  App app{shell, runtime, AppServices{&opener, nullptr}};

  // Waits until the one worker has run everything posted before this call.
  void drain() {
    std::promise<void> done;
    asio::post(runtime.executor(), [&] { done.set_value(); });
    done.get_future().wait();
  }
};

// Replaces {crm} (the CRM origin), {crmhost}, {tg}, {google} and {parent} with the configured values,
// so the tables read like URLs and follow whatever the build configured.
inline std::string expand(std::string s) {
  static const std::string crm = crm_origin();
  static const std::string crmhost = crm.substr(crm.find("://") + 3);
  const std::pair<std::string, std::string> keys[] = {{"{crm}", crm},
                                                      {"{crmhost}", crmhost},
                                                      {"{tg}", build::kTelegramSigninHost},
                                                      {"{google}", build::kGoogleSigninHost},
                                                      {"{parent}", build::kGoogleParentDomain}};
  for (const auto& [key, value] : keys)
    for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  return s;
}

}  // namespace zavo_crm_lib::testing
