// Browser-like normalisation of URL texts: the origin tests depend on it.
#include <gtest/gtest.h>

#include "common/url.hpp"

namespace zavo_crm_lib {
namespace {

// href is the expected serialised URL. origin is its expected origin, which is "null" for URLs
// without a tuple origin.
struct UrlCase {
  const char* input;
  const char* href;    // nullptr: not a URL
  const char* origin;
};
// Prints only the input text through gtest's string printer, so a failing case is named by what
// was parsed.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.input)); }


class UrlNormalisation : public ::testing::TestWithParam<UrlCase> {};

// Each case either expects no URL at all or compares both the normalised href and the origin.
TEST_P(UrlNormalisation, ParsesAsABrowserWould) {
  const UrlCase& c = GetParam();
  auto u = parse_url(c.input);
  if (!c.href) {
    // The streamed message is evaluated only when the expectation fails, which is when u holds a
    // value, so u-> is reached only then.
    EXPECT_FALSE(u.has_value()) << "parsed as " << u->href();
    return;
  }
  // ASSERT stops the test here, so the lines below never dereference an empty result.
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->href(), c.href);
  EXPECT_EQ(u->origin(), c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, UrlNormalisation,
    ::testing::Values(
        // user info: the host is what follows the last "@"
        UrlCase{"https://crm.zavo.example@evil.example/", "https://crm.zavo.example@evil.example/", "https://evil.example"},
        UrlCase{"https://a@crm.zavo.example@evil.example/", "https://a%40crm.zavo.example@evil.example/", "https://evil.example"},
        UrlCase{"https://u:p@crm.zavo.example/", "https://u:p@crm.zavo.example/", "https://crm.zavo.example"},
        // backslashes count as slashes before the query in special schemes
        UrlCase{"https://crm.zavo.example\\@evil.example/", "https://crm.zavo.example/@evil.example/", "https://crm.zavo.example"},
        UrlCase{"https:\\\\evil.example\\x?a\\b", "https://evil.example/x?a\\b", "https://evil.example"},
        UrlCase{"https:evil.example", "https://evil.example/", "https://evil.example"},
        UrlCase{"https:////evil.example/", "https://evil.example/", "https://evil.example"},
        // tabs and new lines vanish; leading and trailing controls and spaces are stripped
        UrlCase{" \t\x01https://crm.zavo.example/ \n", "https://crm.zavo.example/", "https://crm.zavo.example"},
        UrlCase{"ht\ttps://ev\nil.exa\rmple/pa\tth", "https://evil.example/path", "https://evil.example"},
        UrlCase{"java\nscript:alert(1)", "javascript:alert(1)", "null"},
        // case, trailing dot, ports
        UrlCase{"HTTPS://CRM.Zavo.EXAMPLE/Path", "https://crm.zavo.example/Path", "https://crm.zavo.example"},
        UrlCase{"https://crm.zavo.example./", "https://crm.zavo.example./", "https://crm.zavo.example."},
        UrlCase{"https://crm.zavo.example:443/", "https://crm.zavo.example/", "https://crm.zavo.example"},
        UrlCase{"https://crm.zavo.example:0443/", "https://crm.zavo.example/", "https://crm.zavo.example"},
        UrlCase{"https://crm.zavo.example:/", "https://crm.zavo.example/", "https://crm.zavo.example"},
        UrlCase{"https://crm.zavo.example:8443/", "https://crm.zavo.example:8443/", "https://crm.zavo.example:8443"},
        UrlCase{"http://crm.zavo.example:80/", "http://crm.zavo.example/", "http://crm.zavo.example"},
        UrlCase{"http://crm.zavo.example:443/", "http://crm.zavo.example:443/", "http://crm.zavo.example:443"},
        UrlCase{"https://crm.zavo.example:65536/", nullptr, nullptr},
        UrlCase{"https://crm.zavo.example:8a/", nullptr, nullptr},
        // percent-encoded hosts are decoded, then checked
        UrlCase{"https://crm%2Ezavo%2eexample/", "https://crm.zavo.example/", "https://crm.zavo.example"},
        UrlCase{"https://%43rm.zavo.example/", "https://crm.zavo.example/", "https://crm.zavo.example"},
        UrlCase{"https://crm.zavo.example%2F.evil.example/", nullptr, nullptr},
        UrlCase{"https://crm.zavo.example%40evil.example/", nullptr, nullptr},
        UrlCase{"https://crm.zavo.example%3A443/", nullptr, nullptr},
        UrlCase{"https://evil%25.example/", nullptr, nullptr},
        UrlCase{"https://evil%00.example/", nullptr, nullptr},
        UrlCase{"https://evil%20.example/", nullptr, nullptr},
        UrlCase{"https://ev il.example/", nullptr, nullptr},
        // IP literals
        UrlCase{"https://[0:0:0:0:0:0:0:1]:8080/x", "https://[::1]:8080/x", "https://[::1]:8080"},
        UrlCase{"https://[::FFFF:7F00:1]/", "https://[::ffff:7f00:1]/", "https://[::ffff:7f00:1]"},
        UrlCase{"https://[::1%25eth0]/", nullptr, nullptr},
        UrlCase{"https://[::1/", nullptr, nullptr},
        UrlCase{"https://0x7f.1/", "https://127.0.0.1/", "https://127.0.0.1"},
        // a host that reads as an IPv4 address once percent-decoded is normalised like one
        UrlCase{"https://%32/", "https://0.0.0.2/", "https://0.0.0.2"},
        UrlCase{"https://1.2.3.%30x10/", "https://1.2.3.16/", "https://1.2.3.16"},
        UrlCase{"https://%31%36%37%37%37%32%31%36%35/", "https://10.0.0.5/", "https://10.0.0.5"},
        UrlCase{"i://@%32", "i://0.0.0.2", "i://0.0.0.2"},
        // an empty authority is no host: the path after it is not read as one
        UrlCase{"i:///@%32", nullptr, nullptr},
        UrlCase{"tg:///resolve?domain=zavo", nullptr, nullptr},
        // opaque URLs: a scheme and the rest, no tuple origin
        UrlCase{"about:blank", "about:blank", "null"},
        UrlCase{"ABOUT:blank", "about:blank", "null"},
        UrlCase{"javascript:alert(document.domain)", "javascript:alert(document.domain)", "null"},
        UrlCase{"data:text/html,<b>x</b>", "data:text/html,<b>x</b>", "null"},
        UrlCase{"mailto:team@crm.zavo.example?subject=Hi there", "mailto:team@crm.zavo.example?subject=Hi%20there", "null"},
        UrlCase{"tel:+374 10 000000", "tel:+374 10 000000", "null"},
        UrlCase{"tg:resolve?domain=zavo", "tg:resolve?domain=zavo", "null"},
        UrlCase{"tg://resolve?domain=zavo", "tg://resolve?domain=zavo", "tg://resolve"},
        UrlCase{"file:///etc/passwd", "file:///etc/passwd", "null"},
        // a file path that comes to begin with a drive letter once its dot segments go would not read back
        UrlCase{"file:///a/../t:/x", nullptr, nullptr},
        UrlCase{"file:///a/../t|", nullptr, nullptr},
        // path, query and fragment
        UrlCase{"https://a.example/a b?c d#e f", "https://a.example/a%20b?c%20d#e%20f", "https://a.example"},
        UrlCase{"https://a.example/\xC3\xA9", "https://a.example/%C3%A9", "https://a.example"},
        UrlCase{"https://a.example/x/../auth/./app-login", "https://a.example/auth/app-login", "https://a.example"},
        UrlCase{"https://a.example?q#", "https://a.example/?q#", "https://a.example"},
        UrlCase{"https://a.example/?#", "https://a.example/?#", "https://a.example"},
        UrlCase{"zavo://localhost/index.html?view=settings", "zavo://localhost/index.html?view=settings", "zavo://localhost"},
        // not absolute URLs
        UrlCase{"", nullptr, nullptr}, UrlCase{" \t ", nullptr, nullptr}, UrlCase{"not a url", nullptr, nullptr},
        UrlCase{"//crm.zavo.example/", nullptr, nullptr}, UrlCase{"/auth", nullptr, nullptr},
        UrlCase{"1http://a.example/", nullptr, nullptr}, UrlCase{"https://", nullptr, nullptr},
        UrlCase{"https:///", nullptr, nullptr}, UrlCase{"https://user@/", nullptr, nullptr}));

TEST(UrlParts, AHostWithANulByteIsNotAUrl) {
  using namespace std::string_literals;
  // The s literal keeps the embedded NUL in the string. A plain C string would end at it and parse
  // a different URL.
  EXPECT_FALSE(parse_url("https://crm.zavo.example\0.evil.example/"s));
  auto in_path = parse_url("https://h.example/a\0b"s);
  ASSERT_TRUE(in_path);
  // A NUL is allowed in the path and is percent-encoded as %00, unlike the same byte in the host.
  EXPECT_EQ(in_path->path, "/a%00b");
}

TEST(UrlParts, UserInfoIsSplitAtTheFirstColon) {
  // Only the first colon separates user from password. The second colon stays in the password and
  // is encoded as %3A.
  auto u = parse_url("https://us:er:pa@h.example/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->user, "us");
  EXPECT_EQ(u->password, "er%3Apa");
  EXPECT_EQ(u->host, "h.example");
}

// has_query and has_fragment tell an empty "?" or "#" from an absent one, which lets href write
// "p?#" back as it was given.
TEST(UrlParts, QueryAndFragmentPresenceIsKeptEvenWhenEmpty) {
  auto with = parse_url("https://h.example/p?#");
  auto without = parse_url("https://h.example/p");
  ASSERT_TRUE(with && without);
  EXPECT_TRUE(with->has_query);
  EXPECT_TRUE(with->has_fragment);
  EXPECT_FALSE(without->has_query);
  EXPECT_FALSE(without->has_fragment);
}

TEST(UrlParts, OpaqueUrlsHaveNoHostAndNoCredentials) {
  // In an opaque URL the user:secret@host text is part of the path, so no host or credentials are
  // extracted.
  auto u = parse_url("mailto:someone:secret@evil.example");
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->opaque);
  EXPECT_EQ(u->host, "");
  EXPECT_EQ(u->user, "");
  // has_tuple_origin is false for opaque URLs, which is why their origin serialises as "null".
  EXPECT_FALSE(u->has_tuple_origin());
}

}  // namespace
}  // namespace zavo_crm_lib
