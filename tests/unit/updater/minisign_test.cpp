/*
 * Tests minisign key and signature handling. parse_minisign_public_key takes the base64 of a whole
 * public key file and yields the Ed25519 key and its 8-byte id. parse_minisign_signature splits a
 * four-line signature file. verify_minisign checks the package signature and the global signature
 * over the trusted comment, and check_signed_version holds the trusted comment to one version.
 * TestSigner makes the keys and signatures, and each case changes one input so each error text can
 * be tied to one cause.
 */
#include "updater/minisign.hpp"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "unit/updater/test_signer.hpp"

namespace zavo_crm_lib {
namespace {

using zavo_test::b64;
using zavo_test::bytes;
using zavo_test::TestSigner;

// A short script rather than a program: these tests check signatures only, not ELF content.
const std::vector<std::uint8_t> kPackage = bytes("#!/bin/sh\necho new program\n");

// The configured form is the base64 of the whole key file (comment line and key line), 152
// characters long. The parsed key and id must equal the signer's 32-byte key and 8-byte id.
TEST(MinisignKey, TheConfiguredFormIsThe152CharacterBase64OfTheKeyFile) {
  TestSigner signer;
  EXPECT_EQ(signer.public_key().size(), 152u);
  auto key = parse_minisign_public_key(signer.public_key());
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(0, std::memcmp(key->key.data(), signer.pk.data(), 32));
  EXPECT_EQ(0, std::memcmp(key->key_id.data(), signer.key_id.data(), 8));
}

TEST(MinisignKey, RefusesWhatIsNoMinisignKeyFile) {
  TestSigner signer;
  // Takes the line after the first newline and drops its trailing newline. This bare base64 key
  // line is refused because a whole key file is expected.
  std::string key_line = signer.public_key_file().substr(signer.public_key_file().find('\n') + 1);
  key_line.pop_back();
  struct Case {
    std::string key;
    std::string text;
  } cases[] = {
      {"not base64!", "the public key is not base64"},
      {b64("just a comment\n"), "the public key is not a minisign public key file"},
      {key_line, "the public key is not a minisign public key file"},  // the bare key line
      {b64("untrusted comment: k\n" + b64("Ed12345678") + "\n"), "the public key has 10 bytes, not 42"},
      {b64("untrusted comment: k\n" + b64(std::string("XX") + std::string(40, 'a')) + "\n"),
       "the public key is not an Ed25519 minisign key"},
  };
  // The key line must decode to 42 bytes: a 2-byte algorithm, the 8-byte id and the 32-byte key.
  // "Ed12345678" gives only 10 bytes, and "XX" plus 40 bytes has the right length but names no
  // Ed25519 key.
  for (const auto& c : cases) {
    auto key = parse_minisign_public_key(c.key);
    ASSERT_FALSE(key.ok()) << c.key;
    EXPECT_EQ(key.error(), c.text) << c.key;
  }
}

// One verification scenario, run as a parameter of the suite below.
struct VerifyCase {
  const char* name;
  // Makes the signature file text, the data and the key the verifier is given.
  std::function<void(const TestSigner& signer, const TestSigner& other, std::string& sig,
                     std::vector<std::uint8_t>& data, std::string& key)>
      setup;
  // setup changes only what its case is about, starting from a valid prehashed signature, the
  // package and the trusted key.
  const char* failure;  // nullptr: verifies

  // Lets gtest print the case by its name instead of dumping the struct's bytes.
  friend void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }
};

class MinisignVerify : public ::testing::TestWithParam<VerifyCase> {};

// Every case must still parse, so each failure shown comes from verify_minisign itself.
TEST_P(MinisignVerify, AcceptsOnlyAnUntouchedSignatureOfTheTrustedKey) {
  TestSigner signer, other;
  std::vector<std::uint8_t> data = kPackage;
  std::string sig = signer.sign(data, "version:1.0.113");
  std::string key = signer.public_key();
  GetParam().setup(signer, other, sig, data, key);

  auto parsed_key = parse_minisign_public_key(key);
  ASSERT_TRUE(parsed_key.ok());
  auto parsed_sig = parse_minisign_signature(sig);
  ASSERT_TRUE(parsed_sig.ok()) << parsed_sig.error();
  Status s = verify_minisign(*parsed_key, *parsed_sig, data);
  if (GetParam().failure) {
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), GetParam().failure);
  } else {
    EXPECT_TRUE(s.ok()) << s.error();
  }
}

// The search starts after the first line, so an untrusted comment can never be taken for the
// trusted one. The offset 17 is the length of "trusted comment: ", and the text is replaced up to
// the end of that line in a copy.
std::string replace_trusted_comment(std::string sig, const std::string& comment) {
  auto start = sig.find("trusted comment: ", sig.find('\n') + 1) + 17;
  auto end = sig.find('\n', start);
  return sig.replace(start, end - start, comment);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinisignVerify,
    ::testing::Values(
        VerifyCase{"prehashed", [](auto&, auto&, auto&, auto&, auto&) {}, nullptr},
        VerifyCase{"legacy",
                   [](const TestSigner& s, auto&, std::string& sig, auto& data, auto&) {
                     // false asks TestSigner for the legacy form, which must verify just as the
                     // prehashed default does.
                     sig = s.sign(data, "version:1.0.113", false);
                   },
                   nullptr},
        VerifyCase{"windows line ends",
                   [](auto&, auto&, std::string& sig, auto&, auto&) {
                     // Inserts "\r" before each "\n". The step of 2 moves past both characters, so
                     // the same newline is never found again.
                     for (std::size_t p = 0; (p = sig.find('\n', p)) != std::string::npos; p += 2) sig.insert(p, "\r");
                   },
                   nullptr},
        VerifyCase{"empty package",
                   [](const TestSigner& s, auto&, std::string& sig, std::vector<std::uint8_t>& data, auto&) {
                     // Signing and verifying an empty package must work like any other package.
                     data.clear();
                     sig = s.sign(data, "version:1.0.113");
                   },
                   nullptr},
        VerifyCase{"altered byte", [](auto&, auto&, auto&, std::vector<std::uint8_t>& data, auto&) { data[3] ^= 1; },
                   "the signature does not match the package"},
        VerifyCase{"truncated", [](auto&, auto&, auto&, std::vector<std::uint8_t>& data, auto&) { data.pop_back(); },
                   "the signature does not match the package"},
        VerifyCase{"appended", [](auto&, auto&, auto&, std::vector<std::uint8_t>& data, auto&) { data.push_back(0); },
                   "the signature does not match the package"},
        VerifyCase{"altered byte, legacy",
                   [](const TestSigner& s, auto&, std::string& sig, std::vector<std::uint8_t>& data, auto&) {
                     sig = s.sign(data, "version:1.0.113", false);
                     data[0] ^= 0x80;
                   },
                   "the signature does not match the package"},
        VerifyCase{"signed by another key",
                   [](auto&, const TestSigner& o, std::string& sig, auto& data, auto&) {
                     sig = o.sign(data, "version:1.0.113");
                   },
                   "the signature was made with another key"},
        VerifyCase{"another key claiming the trusted key's id",
                   [](const TestSigner& s, const TestSigner& o, std::string& sig, auto& data, auto&) {
                     // The forger has another key but claims the trusted key's id, so the id check
                     // passes and only the signature itself can catch it: "does not match", not
                     // "another key".
                     TestSigner forger = o;
                     forger.key_id = s.key_id;
                     sig = forger.sign(data, "version:1.0.113");
                   },
                   "the signature does not match the package"},
        VerifyCase{"trusted comment changed after signing",
                   [](auto&, auto&, std::string& sig, auto&, auto&) {
                     // The package signature is untouched, so only the global signature over the
                     // trusted comment fails.
                     sig = replace_trusted_comment(sig, "version:1.0.114");
                   },
                   "the trusted comment's signature does not match"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "altered byte, legacy"
      // becomes "altered_byte__legacy".
      std::string n = info.param.name;
      for (auto& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST(MinisignSignatureFile, RefusesMalformedFiles) {
  TestSigner signer;
  std::string good = signer.sign(kPackage, "version:1.0.113");
  // line(n) returns line n of the good file without its newline: 0 is the untrusted comment, 1 the
  // signature, 2 the trusted comment and 3 the global signature.
  auto line = [&](int n) {
    std::size_t p = 0;
    for (int i = 0; i < n; ++i) p = good.find('\n', p) + 1;
    return good.substr(p, good.find('\n', p) - p);
  };
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "the signature has 0 lines, not 4"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n", "the signature has 3 lines, not 4"},
      {"comment\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n",
       "the signature does not start with an untrusted comment"},
      {line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3) + "\n", "the signature line is malformed"},
      {line(0) + "\n" + b64("Xx" + std::string(72, 'a')) + "\n" + line(2) + "\n" + line(3) + "\n",
       "the signature algorithm is not supported"},
      {line(0) + "\n" + line(1) + "\nversion:1.0.113\n" + line(3) + "\n", "the signature has no trusted comment"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + b64("short") + "\n", "the global signature is malformed"},
      {good + "extra\n", "the signature has unexpected lines after the global signature"},
  };
  // Dropping four base64 characters breaks the signature line's decoding. "Xx" plus 72 bytes has
  // the length of algorithm, id and 64-byte signature but an unknown algorithm. Text after the
  // fourth line is refused rather than ignored.
  for (const auto& c : cases) {
    auto sig = parse_minisign_signature(c.text);
    ASSERT_FALSE(sig.ok()) << c.text;
    EXPECT_EQ(sig.error(), c.error) << c.text;
  }
}

// "version:" must stand as a separate word after a tab or space or at the start, so "myversion:"
// and "zavo-crm-1.0.113" do not count. The value must match exactly, neither longer nor shorter.
// With two entries, the case expects the later one, 1.0.114, to be reported.
TEST(SignedVersionRule, TheTrustedCommentMustNameExactlyThisVersion) {
  struct Case {
    const char* comment;
    const char* error;  // nullptr: passes for 1.0.113
  } cases[] = {
      {"version:1.0.113", nullptr},
      {"timestamp:1767225600\tfile:zavo-crm\tversion:1.0.113", nullptr},
      {"timestamp:1767225600 version:1.0.113 file:zavo-crm", nullptr},
      {"version:1.0.114", "the signature was made for version 1.0.114, not 1.0.113"},
      {"version:1.0.1130", "the signature was made for version 1.0.1130, not 1.0.113"},
      {"version:1.0.11", "the signature was made for version 1.0.11, not 1.0.113"},
      {"version:1.0.113 version:1.0.114", "the signature was made for version 1.0.114, not 1.0.113"},
      {"timestamp:1767225600\tfile:zavo-crm-1.0.113", "the signature does not name the version it was made for"},
      {"", "the signature does not name the version it was made for"},
      {"myversion:1.0.113", "the signature does not name the version it was made for"},
  };
  for (const auto& c : cases) {
    // The rule is tested on a bare signature with only its trusted comment set, with no parsing or
    // verifying.
    MinisignSignature sig;
    sig.trusted_comment = c.comment;
    Status s = check_signed_version(sig, "1.0.113");
    if (c.error) {
      ASSERT_FALSE(s.ok()) << c.comment;
      EXPECT_EQ(s.error(), c.error) << c.comment;
    } else {
      EXPECT_TRUE(s.ok()) << c.comment << ": " << s.error();
    }
  }
}

}  // namespace
}  // namespace zavo_crm_lib
