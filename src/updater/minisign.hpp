// Minisign public keys and signatures, verified with libsodium. The public key is given as the base64
// text of a whole minisign public-key file; a signature file has an untrusted comment, the signature
// line (algorithm "Ed" over the bytes, or "ED" over their BLAKE2b-512 hash, key id, Ed25519 signature),
// a trusted comment and the global signature that binds the trusted comment to the signature.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zavo_crm_lib {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// `encoded`: base64 of the public-key file (the 152-character form).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view encoded);

// `text`: the signature file's own text (not base64).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks the key id, the signature over `data` and the global signature over the trusted comment.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                       std::span<const std::uint8_t> data);

// The signed-version rule: the trusted comment, split at spaces and tabs, holds the field
// "version:<version>" for exactly this version.
Status check_signed_version(const MinisignSignature& sig, std::string_view version);

// Standard base64 (with padding) through libsodium; an error for anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace zavo_crm_lib
