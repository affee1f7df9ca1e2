/*
 * Checks the typed argument readers for a command call. A required key must exist and read, while
 * an optional key may be missing or null. Each error text names the command and the key, together
 * with the reader's expectation.
 */
#include <gtest/gtest.h>

#include "app/command.hpp"

using namespace zavo_crm_lib;

TEST(Arguments, RequiredAndOptionalTexts) {
  Call call{"test_printer", Json::parse(R"({"host":"10.0.0.5","port":"9100","channel":null})")};
  EXPECT_EQ(arg_required<std::string>(call, "host", read_string).value(), "10.0.0.5");
  // A numeric string is not converted: read_u16 refuses "9100" given as text.
  EXPECT_EQ(arg_required<std::uint16_t>(call, "port", read_u16).error(),
            "invalid args `port` for command `test_printer`: invalid type: string \"9100\", expected u16");
  EXPECT_EQ(arg_required<std::string>(call, "prefix", read_string).error(),
            "command test_printer missing required key prefix");
  // Optional: a missing key and null are both absent; a wrong type is still an error.
  EXPECT_FALSE(arg_optional<bool>(call, "channel", read_bool).value().has_value());
  EXPECT_FALSE(arg_optional<bool>(call, "missing", read_bool).value().has_value());
  EXPECT_EQ(arg_optional<bool>(call, "host", read_bool).error(),
            "invalid args `host` for command `test_printer`: invalid type: string \"10.0.0.5\", expected a boolean");
}
