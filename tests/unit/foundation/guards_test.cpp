/*
 * Checks the origin guards. is_crm_origin_text decides whether a URL belongs to the configured
 * CRM. require_local_origin and require_crm_or_local_origin combine a caller's window label with
 * its URL. Cases are built from the configured CRM, so they hold for whichever host and port are
 * configured, and a foreign port is chosen so that it always differs from the CRM's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "app/guards.hpp"
#include "support/configured_crm.hpp"

using namespace zavo_crm_lib;
using zavo_test::configured_crm;
using zavo_test::crm_url;

namespace {
Caller caller(std::string label, std::string url) { return Caller{std::move(label), std::move(url)}; }

// The configured CRM host with its port when one is configured ("crm.example.org" or "crm.example.org:8443").
std::string crm_authority() {
  const Url& crm = configured_crm();
  return crm.port ? crm.host + ":" + std::to_string(*crm.port) : crm.host;
}

// The configured CRM host on a port that is not the CRM's.
std::string crm_on_other_port() {
  const Url& crm = configured_crm();
  // 8443 is used unless the CRM itself is on 8443, in which case 8444 is used, so the result never
  // equals the configured port.
  return crm.host + ":" + std::to_string(crm.port && *crm.port == 8443 ? 8444 : 8443);
}
}  // namespace

TEST(Guards, CrmOriginTest) {
  const Url& crm = configured_crm();
  std::string upper = crm_authority();
  // Upper-casing the authority checks that the host comparison ignores case.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  struct Case {
    std::string url;
    bool crm;
  } cases[] = {
      {crm_url("/"), true},
      {crm_url("/orders?id=5#x"), true},
      {"https://" + crm.host + ":" + std::to_string(crm.port.value_or(443)) + "/auth", true},
      {"https://" + upper + "/", true},
      {"https://" + crm_on_other_port() + "/", false},
      {"http://" + crm_authority() + "/", false},
      {"https://" + crm.host + ".evil.test/", false},
      {"https://evil.test/?" + crm_url("/"), false},
      {"https://" + crm_authority() + "@evil.test/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"zavo://localhost/index.html", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_crm_origin_text(c.url), c.crm) << c.url;
}

// Local pages pass both guards only with the zavo scheme on localhost, whatever the label. A CRM
// page passes the wider guard only from the "main" label, so a settings window showing the CRM is
// refused. Another port on the CRM host, and http or https on localhost, fail both guards.
TEST(Guards, LocalAndCrmGuards) {
  struct Case {
    const char* label;
    std::string url;
    bool local;   // require_local_origin passes
    bool crm_or_local;
  } cases[] = {
      {"main", "zavo://localhost/index.html", true, true},
      {"settings", "zavo://localhost/index.html?view=settings", true, true},
      {"receipt-3", "zavo://localhost/index.html?view=receipt", true, true},
      {"main", crm_url("/orders"), false, true},
      {"settings", crm_url("/orders"), false, false},
      {"google", crm_url("/"), false, false},
      {"main", "https://" + crm_on_other_port() + "/", false, false},
      {"main", "http://localhost:1430/index.html", false, false},
      {"main", "https://localhost/index.html", false, false},
      {"main", "http://tauri.localhost/index.html", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(require_local_origin(caller(c.label, c.url)).ok(), c.local) << c.label << " " << c.url;
    EXPECT_EQ(require_crm_or_local_origin(caller(c.label, c.url)).ok(), c.crm_or_local) << c.label << " " << c.url;
  }
  // A refused caller gets the text "Forbidden".
  EXPECT_EQ(require_local_origin(caller("main", crm_url("/"))).error(), "Forbidden");
}

// When the caller's URL could not be read, both guards return that error text unchanged rather
// than "Forbidden".
TEST(Guards, UnreadableUrlPassesItsOwnText) {
  Caller c{"main", err("the window's URL is not available")};
  EXPECT_EQ(require_local_origin(c).error(), "the window's URL is not available");
  EXPECT_EQ(require_crm_or_local_origin(c).error(), "the window's URL is not available");
}
