#include "records/device_id.hpp"

#include <sodium.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>

#include "records/clock.hpp"
#include "records/file_io.hpp"
#include "records/unicode_text.hpp"

namespace zavo_crm_lib {

namespace {

void put_le(unsigned char* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// 64 bits from the system's random source (getrandom waits until the source is ready). Should the
// call itself fail, the standard library's random device, which reads the same source, takes over.
std::uint64_t system_random_u64() {
  std::uint64_t v = 0;
  auto* out = reinterpret_cast<unsigned char*>(&v);
  std::size_t done = 0;
  while (done < sizeof v) {
    ssize_t n = ::getrandom(out + done, sizeof v - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::random_device device;
      return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
  }
  return v;
}

// The key is drawn here, not through libsodium, so that it is random whether or not the library
// could start (the keyed hash itself needs no start-up).
struct ThreadKey {
  std::uint64_t k0 = system_random_u64();
  std::uint64_t k1 = system_random_u64();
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
