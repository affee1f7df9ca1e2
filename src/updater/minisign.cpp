/*
 * Parses minisign public keys and signature files and checks signatures with libsodium's Ed25519
 * and BLAKE2b. The key line and the signature line decode to blobs whose first two bytes name the
 * algorithm, the next eight the key id, and the rest the key or signature; parsing copies those
 * parts into fixed arrays. verify_minisign checks that the key ids match, then the signature over
 * the data or its hash, then the global signature. check_signed_version separately ties the
 * trusted comment to the expected version.
 */
#include "updater/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <sodium.h>

#include "common/logging.hpp"

namespace zavo_crm_lib {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

void ensure_sodium() {
  static std::once_flag once;
  // Initialisation picks the fastest implementations; it fails only without a random source.
  std::call_once(once, [] {
    // A failure is only logged; the first decode or verify continues afterwards.
    if (sodium_init() < 0) logger()->warn("libsodium could not be initialised");
  });
}

// Splits into lines at "\n", dropping a "\r" before it; a final empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // "a\r\nb\n" gives ["a", "b"]: the loop stops once nothing follows the last newline, so no
  // trailing empty line appears, while empty lines in the middle are kept.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  ensure_sodium();
  // Room for 3 bytes per 4 characters plus 3 spare, enough for any valid input; 8 characters allow
  // 9 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // No characters are ignored, and end must reach the text's end, so a stop at an invalid
  // character is an error rather than a shorter result.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return err("invalid base64");
  out.resize(len);
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded) {
  // The configured form is the base64 of the whole public-key file: a comment line, then the key line.
  auto file = decode_base64(trim(encoded));
  if (!file.ok()) return err("the public key is not base64");
  auto lines = lines_of(*file);
  // Only the first two lines are read; any further ones are ignored.
  if (lines.size() < 2 || lines[0].rfind(kUntrusted, 0) != 0) return err("the public key is not a minisign public key file");
  auto key_line = trim(lines[1]);
  auto raw = decode_base64(key_line);
  if (!raw.ok()) return err("the public key is not base64");
  // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the Ed25519 public key.
  if (raw->size() != 42) return err("the public key has " + std::to_string(raw->size()) + " bytes, not 42");
  // "Ed" is the only key algorithm accepted.
  if (raw->compare(0, 2, "Ed") != 0) return err("the public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  // Four lines are needed; extra lines are allowed only when blank.
  if (lines.size() < 4) return err("the signature has " + std::to_string(lines.size()) + " lines, not 4");
  if (lines[0].rfind(kUntrusted, 0) != 0) return err("the signature does not start with an untrusted comment");
  auto sig = decode_base64(trim(lines[1]));
  // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig.ok() || sig->size() != 74) return err("the signature line is malformed");
  MinisignSignature out;
  // "ED" marks the prehashed form and "Ed" signs the data directly; anything else is refused.
  if (sig->compare(0, 2, "ED") == 0) out.prehashed = true;
  else if (sig->compare(0, 2, "Ed") != 0) return err("the signature algorithm is not supported");
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  if (lines[2].rfind(kTrusted, 0) != 0) return err("the signature has no trusted comment");
  // Kept untrimmed, since the global signature covers exactly these bytes.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(trim(lines[3]));
  if (!global.ok() || global->size() != 64) return err("the global signature is malformed");
  std::memcpy(out.global_signature.data(), global->data(), 64);
  for (std::size_t i = 4; i < lines.size(); ++i)
    if (!trim(lines[i]).empty()) return err("the signature has unexpected lines after the global signature");
  return out;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                       std::span<const std::uint8_t> data) {
  ensure_sodium();
  // A different key id fails before any cryptography, with a clearer message.
  if (key.key_id != sig.key_id) return err("the signature was made with another key");
  int rc;
  if (sig.prehashed) {
    // Unkeyed BLAKE2b with the largest output (64 bytes), computed over the whole data in one
    // update.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, hash.size());
    crypto_generichash_update(&state, data.data(), data.size());
    crypto_generichash_final(&state, hash.data(), hash.size());
    rc = crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return err("the signature does not match the package");
  // The global signature covers the 64 signature bytes followed by the trusted comment, so editing
  // the comment or moving it onto another signature fails here.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return err("the trusted comment's signature does not match");
  return {};
}

// Every "version:" field must equal version. "file:x version:1.2.0" passes for 1.2.0, a comment
// naming both 1.2.0 and 1.3.0 fails for either, and the match is exact text, so "v1.2.0" does not
// match "1.2.0". Consecutive separators give empty fields, which never match the prefix.
Status check_signed_version(const MinisignSignature& sig, std::string_view version) {
  std::string_view rest = sig.trusted_comment;
  std::vector<std::string_view> named;
  while (!rest.empty()) {
    auto end = rest.find_first_of(" \t");
    auto field = rest.substr(0, end);
    if (field.rfind("version:", 0) == 0) named.push_back(field.substr(8));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (named.empty()) return err("the signature does not name the version it was made for");
  for (auto v : named)
    if (v != version) return err("the signature was made for version " + std::string(v) + ", not " + std::string(version));
  return {};
}

}  // namespace zavo_crm_lib
