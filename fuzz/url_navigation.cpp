// A URL as the pages and the web view hand it over: parsing and normalising, the origin tests of the
// caller guards and the permission table, and the navigation and new-window rules of every window.
// Normalising is stable (the normalised text parses to itself, with the same origin); the window
// "main" stays only on the CRM origin, the Telegram sign-in host or the local pages; only https,
// mailto, tel and tg links without credentials reach the system browser, as normalised URLs.
#include <mutex>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "app/context.hpp"
#include "app/guards.hpp"
#include "app/navigation.hpp"
#include "build_config.hpp"
#include "fuzz/fuzz_support.hpp"
#include "support/command_runner.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

namespace {

// Keeps what would have been handed to the system browser.
class KeptLinks : public LinkOpener {
 public:
  Status open(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  std::vector<std::string> opened;
};

struct World {
  zavo_test::NoWindows shell;
  Runtime runtime{1, 1};
  KeptLinks links;
  App app{shell, runtime, AppServices{&links, nullptr, nullptr}};
};

World& world() {
  static World w;
  return w;
}

void check_opened(const std::vector<std::string>& opened) {
  for (const auto& text : opened) {
    auto url = parse_url(text);
    FUZZ_CHECK(url && may_open_outside(*url) && url->href() == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  silence_logs();
  const std::string text(as_text(data, size));
  World& w = world();
  w.links.opened.clear();

  const std::optional<Url> url = parse_url(text);
  if (url) {
    const std::string href = url->href();
    auto again = parse_url(href);
    FUZZ_CHECK(again && again->href() == href && again->origin() == url->origin());
    if (is_crm_origin(*url)) FUZZ_CHECK(url->origin() == crm_origin());
  }

  const RequestSource by_user{true, "", ""};
  if (on_main_navigation(w.app, text, by_user) == NavigationDecision::Allow)
    FUZZ_CHECK(url && ((url->scheme == "https" && (is_crm_origin(*url) || url->host == build::kTelegramSigninHost)) ||
                       url->scheme == kLocalScheme));
  if (allow_local_navigation(text) == NavigationDecision::Allow) FUZZ_CHECK(url && url->scheme == kLocalScheme);
  (void)allow_signin_navigation(text);
  (void)on_external_navigation(w.app, text, by_user);
  NewWindowRequest request{text, "main"};
  request.source = by_user;
  NewWindowAnswer answer = handle_new_window(w.app, request);
  if (answer.allow && answer.make_spec) (void)answer.make_spec();
  check_opened(w.links.opened);

  // The caller checks: a page on this URL in the window "main", and in a receipt window.
  const Result<std::string> caller_url = text;
  (void)check_permission("print_receipt", "main", caller_url);
  (void)check_permission("finish_receipt", "receipt-1", caller_url);
  if (require_local_origin(Caller{"settings", text}).ok()) FUZZ_CHECK(is_local_page(text));
  (void)require_crm_or_local_origin(Caller{"main", text});
  return 0;
}
