// The page bridge as the program carries it: one placeholder for the native information, filled in
// by build_init_script; the configured origins built in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/bridge.hpp"
#include "app/guards.hpp"
#include "build_config.hpp"

namespace zavo_crm_lib {
namespace {

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Bridge, TheTemplateHasExactlyOnePlaceholder) {
  EXPECT_EQ(occurrences(bridge_template(), kNativeInfoPlaceholder), 1u);
  // The build filled in both origins and left no other configuration marker behind.
  EXPECT_EQ(occurrences(bridge_template(), "@ZAVO_"), 0u);
  EXPECT_THAT(std::string(bridge_template()), ::testing::HasSubstr(build::kCrmOrigin));
  EXPECT_THAT(std::string(bridge_template()), ::testing::HasSubstr(build::kApiOrigin));
}

TEST(Bridge, NativeInformationIsTheCompactPlatformAndVersion) {
  EXPECT_EQ(native_info_json(), std::string("{\"platform\":\"windows\",\"version\":\"") + build::kVersion + "\"}");
}

TEST(Bridge, BuildInitScriptPutsTheTextInPlaceOfThePlaceholder) {
  const std::string info = "{\"platform\":\"windows\",\"version\":\"9.9.9\"}";
  const std::string script = build_init_script(info);
  EXPECT_EQ(occurrences(script, kNativeInfoPlaceholder), 0u);
  EXPECT_EQ(occurrences(script, "freeze(" + info + ")"), 1u);
  EXPECT_EQ(script.size(), bridge_template().size() - kNativeInfoPlaceholder.size() + info.size());
  // A text that itself contains the placeholder is put in once, not expanded again.
  const std::string odd = build_init_script("\"__ZAVO_NATIVE__\"");
  EXPECT_EQ(occurrences(odd, kNativeInfoPlaceholder), 1u);
}

TEST(Bridge, TheMainWindowScriptCarriesTheProgramsInformation) {
  EXPECT_THAT(main_window_init_script(), ::testing::HasSubstr("freeze(" + native_info_json() + ")"));
}

}  // namespace
}  // namespace zavo_crm_lib
