/*
 * Tests the JSON readers and the strict parser: typed reads must keep each type's range, and each
 * failure must give the exact text naming the value found and the type expected.
 */
#include <gtest/gtest.h>

#include "common/json_read.hpp"

using namespace zavo_crm_lib;

// u16 takes integers from 0 to 65535, so 65536 (one past the top) and -1 are invalid values.
// Floats, strings and the other JSON kinds are invalid types.
TEST(JsonRead, UnsignedReadersKeepTypeRangesAndTexts) {
  struct Case {
    const char* json;
    bool ok;
    const char* text;
  };
  // Json::parse reads 1e2 as a floating point number, so read_u16 refuses it even though its
  // value, 100.0, is whole.
  const Case cases[] = {
      {"9100", true, ""},
      {"65535", true, ""},
      {"65536", false, "invalid value: integer `65536`, expected u16"},
      {"-1", false, "invalid value: integer `-1`, expected u16"},
      {"80.0", false, "invalid type: floating point `80.0`, expected u16"},
      {"1e2", false, "invalid type: floating point `100.0`, expected u16"},
      {"\"80\"", false, "invalid type: string \"80\", expected u16"},
      {"null", false, "invalid type: null, expected u16"},
      {"true", false, "invalid type: boolean `true`, expected u16"},
      {"[]", false, "invalid type: sequence, expected u16"},
      {"{}", false, "invalid type: map, expected u16"},
  };
  for (const auto& c : cases) {
    // Each text is parsed first, so the reader sees the JSON kind that the parser chose.
    auto r = read_u16(Json::parse(c.json));
    EXPECT_EQ(r.ok(), c.ok) << c.json;
    if (!c.ok) {
      EXPECT_EQ(r.error(), c.text) << c.json;
    }
  }
}

TEST(JsonRead, StringAndBoolReaders) {
  EXPECT_EQ(*read_string(Json("ab")), "ab");
  EXPECT_EQ(read_string(Json(5)).error(), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read_bool(Json("x")).error(), "invalid type: string \"x\", expected a boolean");
  // The largest u64, 2^64 - 1, is read without loss.
  EXPECT_EQ(read_u64(Json::parse("18446744073709551615")).value(), 18446744073709551615ull);
  // 256 is one past the u8 range.
  EXPECT_FALSE(read_u8(Json(256)).ok());
}

TEST(JsonRead, ParseRefusesMarkTrailingBytesAndDeepNesting) {
  EXPECT_TRUE(parse_json("{\"a\":1}").ok());
  // A leading byte order mark is refused, as are text after the value and empty input.
  EXPECT_FALSE(parse_json("\xEF\xBB\xBF{}").ok());
  EXPECT_FALSE(parse_json("{} x").ok());
  EXPECT_FALSE(parse_json("").ok());
  // 100000 opening brackets and as many closing ones make valid syntax, but the nesting is too
  // deep to accept.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_FALSE(parse_json(deep).ok());
  // Brackets inside strings do not count as nesting.
  EXPECT_TRUE(parse_json("\"" + std::string(1000, '[') + "\"").ok());
}
