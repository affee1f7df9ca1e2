// A minisign key pair made by the test with libsodium, and signature files in minisign's format, so
// the tests can sign packages (correctly, or with one thing wrong) without any key kept on disk.
#pragma once

#include <array>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

namespace zavo_test {

inline std::string b64(const void* data, std::size_t len) {
  std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), len,
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}
inline std::string b64(std::string_view s) { return b64(s.data(), s.size()); }

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

struct TestSigner {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};

  TestSigner() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(key_id.data(), key_id.size());
  }

  // The public-key file, and its base64 as the program's configuration carries it (152 characters).
  std::string public_key_file() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    raw.append(reinterpret_cast<const char*>(pk.data()), pk.size());
    return "untrusted comment: minisign public key " + hex_id() + "\n" + b64(raw) + "\n";
  }
  std::string public_key() const { return b64(public_key_file()); }

  std::string hex_id() const {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int i = 7; i >= 0; --i) {
      s += digits[key_id[i] >> 4];
      s += digits[key_id[i] & 15];
    }
    return s;
  }

  // The signature file for `data`. `prehashed`: "ED" over BLAKE2b-512 (minisign's default), else "Ed".
  std::string sign(const std::vector<std::uint8_t>& data, const std::string& trusted_comment,
                   bool prehashed = true) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    if (prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
      crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), sk.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), sk.data());
    }
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    line.append(reinterpret_cast<const char*>(sig.data()), sig.size());
    std::vector<unsigned char> global_msg(sig.begin(), sig.end());
    global_msg.insert(global_msg.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, global_msg.data(), global_msg.size(), sk.data());
    return "untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " +
           trusted_comment + "\n" + b64(global.data(), global.size()) + "\n";
  }

  // The usual signature of a release: minisign's default algorithm, the version named.
  std::string sign_release(const std::vector<std::uint8_t>& data, const std::string& version) const {
    return sign(data, "timestamp:1767225600\tfile:zavo-crm\tversion:" + version);
  }
};

}  // namespace zavo_test
