#include <gtest/gtest.h>

#include "app/http_status.hpp"

namespace zavo_crm_lib {
namespace {

TEST(StatusDisplay, CodeAndReasonPhraseOrUnknown) {
  const std::pair<long, const char*> cases[] = {
      {404, "404 Not Found"}, {503, "503 Service Unavailable"}, {302, "302 Found"},
      {200, "200 OK"},        {100, "100 Continue"},            {511, "511 Network Authentication Required"},
      {599, "599 <unknown status code>"}, {299, "299 <unknown status code>"}, {0, "0 <unknown status code>"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(status_display(code), text);
}

}  // namespace
}  // namespace zavo_crm_lib
