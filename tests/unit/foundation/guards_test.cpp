#include <gtest/gtest.h>

#include "app/guards.hpp"

using namespace zavo_crm_lib;

namespace {
Caller caller(std::string label, std::string url) { return Caller{std::move(label), std::move(url)}; }
}  // namespace

TEST(Guards, CrmOriginTest) {
  struct Case {
    const char* url;
    bool crm;
  } cases[] = {
      {"https://crm.zavo.example/", true},
      {"https://crm.zavo.example/orders?id=5#x", true},
      {"https://crm.zavo.example:443/auth", true},
      {"https://CRM.Zavo.Example/", true},
      {"https://crm.zavo.example:8443/", false},
      {"http://crm.zavo.example/", false},
      {"https://crm.zavo.example.evil.test/", false},
      {"https://evil.test/?https://crm.zavo.example/", false},
      {"https://crm.zavo.example@evil.test/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"zavo://localhost/index.html", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_crm_origin_text(c.url), c.crm) << c.url;
}

TEST(Guards, LocalAndCrmGuards) {
  struct Case {
    const char* label;
    const char* url;
    bool local;   // require_local_origin passes
    bool crm_or_local;
  } cases[] = {
      {"main", "zavo://localhost/index.html", true, true},
      {"settings", "zavo://localhost/index.html?view=settings", true, true},
      {"receipt-3", "zavo://localhost/index.html?view=receipt", true, true},
      {"main", "https://crm.zavo.example/orders", false, true},
      {"settings", "https://crm.zavo.example/orders", false, false},
      {"google", "https://crm.zavo.example/", false, false},
      {"main", "https://crm.zavo.example:8443/", false, false},
      {"main", "http://localhost:1430/index.html", false, false},
      {"main", "https://localhost/index.html", false, false},
      {"main", "http://tauri.localhost/index.html", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(require_local_origin(caller(c.label, c.url)).ok(), c.local) << c.label << " " << c.url;
    EXPECT_EQ(require_crm_or_local_origin(caller(c.label, c.url)).ok(), c.crm_or_local) << c.label << " " << c.url;
  }
  EXPECT_EQ(require_local_origin(caller("main", "https://crm.zavo.example/")).error(), "Forbidden");
}

TEST(Guards, UnreadableUrlPassesItsOwnText) {
  Caller c{"main", err("the window's URL is not available")};
  EXPECT_EQ(require_local_origin(c).error(), "the window's URL is not available");
  EXPECT_EQ(require_crm_or_local_origin(c).error(), "the window's URL is not available");
}
