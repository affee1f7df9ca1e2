#include "records/device_id.hpp"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "records/clock.hpp"
#include "records/file_io.hpp"
#include "records/unicode_text.hpp"

namespace zavo_crm_lib {

namespace {

void put_le(unsigned char* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

struct ThreadKey {
  std::uint64_t k0 = 0, k1 = 0;
  ThreadKey() {
    if (sodium_init() < 0) return;  // randombytes_buf still reads the system source
    randombytes_buf(&k0, sizeof k0);
    randombytes_buf(&k1, sizeof k1);
  }
};

}  // namespace

std::uint64_t device_id_part(std::uint64_t salt) {
  thread_local ThreadKey key;
  std::array<unsigned char, crypto_shorthash_KEYBYTES> k{};
  put_le(k.data(), key.k0, 8);
  put_le(k.data() + 8, key.k1, 8);
  ++key.k0;

  std::array<unsigned char, 20> message{};
  put_le(message.data(), now_ms(), 8);
  put_le(message.data() + 8, static_cast<std::uint32_t>(::getpid()), 4);
  put_le(message.data() + 12, salt, 8);

  std::array<unsigned char, crypto_shorthash_BYTES> out{};
  crypto_shorthash_siphash24(out.data(), message.data(), message.size(), k.data());
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | out[static_cast<std::size_t>(i)];
  return v;
}

bool is_device_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string new_device_id() {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(device_id_part(1)),
                static_cast<unsigned long long>(device_id_part(2)));
  return std::string(buf, 32);
}

std::string load_device_id(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (bytes.ok() && is_valid_utf8(*bytes)) {
    std::string_view trimmed = trim_white_space(*bytes);
    if (is_device_id(trimmed)) return std::string(trimmed);
  }
  std::string id = new_device_id();
  if (path.has_parent_path()) (void)create_folders(path.parent_path());
  (void)write_file_directly(path, id);
  return id;
}

}  // namespace zavo_crm_lib
