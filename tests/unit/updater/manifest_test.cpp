/*
 * Tests reading the update manifest. parse_update_manifest turns JSON text into a manifest, and
 * select_update_package picks the entry for one platform key, checks its URL and decodes its
 * base64 signature into an UpdateRecord. Every refusal starts with "Invalid update manifest: ",
 * and type errors name the field they concern.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include "unit/updater/test_signer.hpp"

namespace zavo_crm_lib {
namespace {

using zavo_test::b64;
using zavo_test::bytes;
using zavo_test::TestSigner;

// sig_file is a real signature of "package" for 1.0.113, carried base64-encoded in the manifest.
// The windows entry's signature is not base64, yet reading linux-x86_64 succeeds, since only the
// selected platform's entry is decoded.
class ManifestTest : public ::testing::Test {
 protected:
  TestSigner signer;
  std::string sig_file = signer.sign_release(bytes("package"), "1.0.113");

  Json manifest() const {
    return Json{{"version", "1.0.113"},
                {"notes", "Faster printing"},
                {"pub_date", "2026-01-15T10:00:00Z"},
                {"platforms",
                 {{"linux-x86_64", {{"url", "https://downloads.zavo.example/zavo-crm-1.0.113"},
                                    {"signature", b64(sig_file)}}},
                  {"windows-x86_64", {{"url", "https://downloads.zavo.example/zavo-crm-1.0.113.msi"},
                                      {"signature", "not even base64"}}}}}};
  }

  // Chains both steps so that a parse error and a selection error come back as one Result. The
  // platform defaults to linux-x86_64.
  Result<UpdateRecord> read(const std::string& text, const char* platform = "linux-x86_64") {
    auto m = parse_update_manifest(text);
    if (!m.ok()) return Error{m.error()};
    return select_update_package(*m, platform);
  }
};

TEST_F(ManifestTest, ReadsThePackageOfThisPlatform) {
  auto rec = read(manifest().dump());
  ASSERT_TRUE(rec.ok()) << rec.error();
  EXPECT_EQ(rec->version, "1.0.113");
  EXPECT_EQ(rec->notes, "Faster printing");
  EXPECT_EQ(rec->pub_date, "2026-01-15T10:00:00Z");
  EXPECT_EQ(rec->url, "https://downloads.zavo.example/zavo-crm-1.0.113");
  EXPECT_EQ(rec->signature, sig_file);  // the decoded signature file
}

// A missing or null notes or pub_date reads as an empty string, and an unknown key such as
// "mandatory" is ignored rather than refused.
TEST_F(ManifestTest, NotesAndDateMayBeMissingOrNullAndUnknownKeysAreIgnored) {
  Json m = manifest();
  m.erase("notes");
  m["pub_date"] = nullptr;
  m["mandatory"] = true;
  auto rec = read(m.dump());
  ASSERT_TRUE(rec.ok()) << rec.error();
  EXPECT_EQ(rec->notes, "");
  EXPECT_EQ(rec->pub_date, "");
}

// The key for this build must be a Linux key for a recognised architecture, not the
// "linux-unknown" fallback.
TEST_F(ManifestTest, ThisBuildHasAPlatformKey) {
  auto key = update_platform_key();
  EXPECT_EQ(key.rfind("linux-", 0), 0u) << key;
  EXPECT_NE(key, "linux-unknown");
}

// Type errors quote the offending field and value, for example `version` set to integer 113. For
// the truncated and trailing-data texts only the prefix is checked, because the rest is the JSON
// parser's own message.
TEST_F(ManifestTest, RefusesMalformedManifestsWithAClearText) {
  struct Case {
    std::function<void(Json&)> change;
    std::string raw;  // used instead of the changed manifest when set
    std::string error;
  } cases[] = {
      {nullptr, "", "Invalid update manifest: "},  // filled below: the parser's own text
      {nullptr, "[1,2]", "Invalid update manifest: invalid type: sequence, expected a map"},
      {nullptr, "{\"version\":\"1.0.113\",\"platforms\":{}} trailing", "Invalid update manifest: "},
      {[](Json& m) { m.erase("version"); }, "", "Invalid update manifest: missing field `version`"},
      {[](Json& m) { m["version"] = 113; }, "",
       "Invalid update manifest: `version`: invalid type: integer `113`, expected a string"},
      {[](Json& m) { m["version"] = "1.0"; }, "", "Invalid update manifest: `1.0` is not a semantic version"},
      {[](Json& m) { m["notes"] = Json::array(); }, "",
       "Invalid update manifest: `notes`: invalid type: sequence, expected a string"},
      {[](Json& m) { m.erase("platforms"); }, "", "Invalid update manifest: missing field `platforms`"},
      {[](Json& m) { m["platforms"] = "linux"; }, "",
       "Invalid update manifest: `platforms`: invalid type: string \"linux\", expected a map"},
      {[](Json& m) { m["platforms"].erase("linux-x86_64"); }, "",
       "Invalid update manifest: no package for platform linux-x86_64"},
      {[](Json& m) { m["platforms"]["linux-x86_64"] = nullptr; }, "",
       "Invalid update manifest: `linux-x86_64`: invalid type: null, expected a map"},
      {[](Json& m) { m["platforms"]["linux-x86_64"].erase("url"); }, "",
       "Invalid update manifest: missing field `url`"},
      {[](Json& m) { m["platforms"]["linux-x86_64"]["url"] = "file:///etc/passwd"; }, "",
       "Invalid update manifest: the package URL `file:///etc/passwd` is not an http or https URL"},
      {[](Json& m) { m["platforms"]["linux-x86_64"]["url"] = "downloads/zavo-crm"; }, "",
       "Invalid update manifest: the package URL `downloads/zavo-crm` is not an http or https URL"},
      {[](Json& m) { m["platforms"]["linux-x86_64"].erase("signature"); }, "",
       "Invalid update manifest: missing field `signature`"},
      {[](Json& m) { m["platforms"]["linux-x86_64"]["signature"] = "%%%"; }, "",
       "Invalid update manifest: the package signature is not base64"},
      {[](Json& m) { m["platforms"]["linux-x86_64"]["signature"] = b64("untrusted comment: x\n"); }, "",
       "Invalid update manifest: the signature has 1 lines, not 4"},
  };
  // A change is applied to a fresh copy of the manifest. With neither a change nor raw text, the
  // case uses the truncated text "{\"version\": ".
  for (auto& c : cases) {
    std::string text = c.raw;
    if (c.change) {
      Json m = manifest();
      c.change(m);
      text = m.dump();
    } else if (text.empty()) {
      text = "{\"version\": ";
    }
    auto rec = read(text);
    ASSERT_FALSE(rec.ok()) << text;
    if (c.error == "Invalid update manifest: ") EXPECT_EQ(rec.error().rfind(c.error, 0), 0u) << rec.error();
    else EXPECT_EQ(rec.error(), c.error) << text;
  }
}

// 100000 nested arrays must be refused at a depth limit with a clear error instead of being
// descended into one level per call, which could exhaust the stack.
TEST_F(ManifestTest, DeepNestingIsRefusedNotRecursedInto) {
  std::string text = "{\"version\":\"1.0.113\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto m = parse_update_manifest(text);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), "Invalid update manifest: recursion limit exceeded");
}

}  // namespace
}  // namespace zavo_crm_lib
