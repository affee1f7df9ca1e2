// The channel's size limit on argument text and the check of a caller's claimed origin.
#include <gtest/gtest.h>

#include "app/call_limits.hpp"
#include "app/caller_origin.hpp"
#include "common/json_read.hpp"

using namespace zavo_crm_lib;

TEST(ArgumentLimit, TakesTheLargestReceiptAndRefusesOneByteMore) {
  // The largest legitimate calls, written as the page side writes them (no spaces).
  Json pixels = Json::array();
  for (int i = 0; i < 576 * 10000; ++i) pixels.push_back(255);
  const std::string largest_receipt =
      Json{{"width", 576}, {"height", 10000}, {"pixels", std::move(pixels)}, {"error", nullptr}}.dump();
  const std::string escaped_html =
      Json{{"html", std::string(2'500'000, '\x01')}, {"options", {{"kind", "receipt"}, {"copies", 1}}}}.dump();
  struct Case {
    const char* what;
    std::size_t bytes;
    bool refused;
  } cases[] = {{"an empty call", 2, false},
               {"the largest receipt's pixels", largest_receipt.size(), false},
               {"the largest receipt's HTML, escaped", escaped_html.size(), false},
               {"exactly the limit", kMaxArgumentBytes, false},
               {"one byte over", kMaxArgumentBytes + 1, true},
               {"30 MB", 30'000'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A refusal names the command and the exact byte count received.
    auto refusal = arguments_too_large("finish_receipt", c.bytes);
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
      EXPECT_EQ(*refusal, "the arguments of `finish_receipt` are too large: " + std::to_string(c.bytes) +
                              " bytes, at most 25165824");
    }
  }
}

// The claimed and committed origins must agree on scheme, host and port. Path, query and fragment
// are ignored, and an explicit 443 equals no port on https. about:blank and data: URLs never
// match, not even themselves, and an empty text on either side never matches.
TEST(ClaimedOrigin, MatchesOnlyTheCommittedPagesOrigin) {
  struct Case {
    const char* claimed;
    const char* committed;
    bool matches;
  } cases[] = {
      {"https://crm.example/orders", "https://crm.example/", true},
      {"https://crm.example/#a", "https://crm.example:443/x?y", true},
      {"zavo://localhost/index.html?view=settings", "zavo://localhost/index.html", true},
      // A document that claims a local page while the view shows the CRM, and the other way round.
      {"zavo://localhost/index.html", "https://crm.example/", false},
      {"https://crm.example/", "zavo://localhost/index.html", false},
      {"https://crm.example.evil/", "https://crm.example/", false},
      {"http://crm.example/", "https://crm.example/", false},
      {"https://crm.example:8443/", "https://crm.example/", false},
      {"https://sub.crm.example/", "https://crm.example/", false},
      {"about:blank", "about:blank", false},
      {"data:text/html,x", "data:text/html,x", false},
      {"https://crm.example/", "", false},
      {"", "https://crm.example/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.claimed) + " in " + c.committed);
    EXPECT_EQ(claimed_origin_matches(c.claimed, c.committed), c.matches);
  }
}
