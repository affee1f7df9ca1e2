/*
 * Tests the semantic-version parser and comparator from the outside. The ordering suite parses
 * both texts, asserts that each parses, and checks the sign of the comparison in both directions.
 * The rejection suite checks that every malformed text fails, and that the error message names the
 * text it was given.
 */
#include "updater/semver.hpp"

#include <gtest/gtest.h>

namespace zavo_crm_lib {
namespace {

struct OrderCase {
  const char* a;
  const char* b;
  // Only -1, 0 or 1. The comparator's result is reduced to its sign before it is compared with
  // this value.
  int expected;  // sign of compare(a, b)
};

class SemverOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SemverOrder, RanksAsSemanticVersioningSays) {
  auto a = parse_semver(GetParam().a);
  auto b = parse_semver(GetParam().b);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  int c = compare_semver(*a, *b);
  // (c > 0) - (c < 0) maps any magnitude to its sign, so a comparator returning 7 or -42 still
  // matches 1 or -1.
  EXPECT_EQ((c > 0) - (c < 0), GetParam().expected);
  int back = compare_semver(*b, *a);
  // Swapping the arguments must flip the sign, which checks that the ordering is antisymmetric.
  // For the equal cases, -0 is 0, so both directions must report equality.
  EXPECT_EQ((back > 0) - (back < 0), -GetParam().expected);
}

// Among these cases, a numeric pre-release identifier ranks below an alphanumeric one (alpha.1 <
// alpha.beta), numeric identifiers compare by value (beta.2 < beta.11), and text identifiers
// compare as text (rc > beta). The 23- and 24-digit identifiers must still order by value.
INSTANTIATE_TEST_SUITE_P(
    Cases, SemverOrder,
    ::testing::Values(OrderCase{"1.0.113", "1.0.112", 1}, OrderCase{"1.0.112", "1.0.112", 0},
                      // numbers compare as numbers, not as text
                      OrderCase{"1.0.1000", "1.0.999", 1}, OrderCase{"1.10.0", "1.9.99", 1},
                      OrderCase{"2.0.0", "1.99.99", 1},
                      // a pre-release ranks below its release, and by its identifiers
                      OrderCase{"1.0.113-beta.1", "1.0.113", -1}, OrderCase{"1.0.113-beta.1", "1.0.112", 1},
                      OrderCase{"1.0.0-alpha", "1.0.0-alpha.1", -1}, OrderCase{"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
                      OrderCase{"1.0.0-beta.2", "1.0.0-beta.11", -1}, OrderCase{"1.0.0-rc.1", "1.0.0-beta.11", 1},
                      OrderCase{"1.0.0-99999999999999999999999", "1.0.0-100000000000000000000000", -1},
                      // build metadata takes no part
                      OrderCase{"1.0.113+build.5", "1.0.113", 0}, OrderCase{"1.0.113+a", "1.0.113+b", 0}));

class SemverRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(SemverRejects, WithTheTextNamed) {
  auto v = parse_semver(GetParam());
  ASSERT_FALSE(v.ok());
  // The whole message is compared, so any change to its wording or to the backticks around the
  // input breaks every case.
  EXPECT_EQ(v.error(), "`" + std::string(GetParam()) + "` is not a semantic version");
}

// The rejected inputs cover a missing or extra core part, a prefix, surrounding spaces, leading
// zeros in core or numeric pre-release parts, empty identifiers or suffixes, a disallowed
// character, a negative sign and a core number too large to hold.
INSTANTIATE_TEST_SUITE_P(Cases, SemverRejects,
                         ::testing::Values("", "1.0", "1.0.0.0", "v1.0.0", " 1.0.0", "1.0.0 ", "01.0.0", "1.0.01",
                                           "1.0.x", "1.0.0-", "1.0.0-beta..1", "1.0.0-01", "1.0.0+", "1.0.0-be_ta",
                                           "-1.0.0", "1.0.99999999999999999999"));

}  // namespace
}  // namespace zavo_crm_lib
