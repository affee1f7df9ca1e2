// This test program's sodium_init always fails, as libsodium's may on a machine where it cannot start:
// the device id must still be drawn under a random key. Kept in a program of its own because the
// failing sodium_init replaces the library's for the whole program.
#include <sodium.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

#include "records/clock.hpp"
#include "records/device_id.hpp"

extern "C" int sodium_init(void) { return -1; }

using namespace zavo_crm_lib;

namespace {

void put_le(unsigned char* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The part that a key of zeros gives for this millisecond, process and salt.
std::uint64_t part_under_zero_key(std::uint64_t ms, std::uint64_t salt) {
  std::array<unsigned char, 20> message{};
  put_le(message.data(), ms, 8);
  put_le(message.data() + 8, static_cast<std::uint32_t>(::getpid()), 4);
  put_le(message.data() + 12, salt, 8);
  std::array<unsigned char, crypto_shorthash_KEYBYTES> zero{};
  std::array<unsigned char, crypto_shorthash_BYTES> out{};
  crypto_shorthash_siphash24(out.data(), message.data(), message.size(), zero.data());
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | out[static_cast<std::size_t>(i)];
  return v;
}

}  // namespace

// A fresh thread's first part, made under the key of zeros, would be the hash of the time, the process
// id and the salt alone: anyone could work the id out.
TEST(DeviceIdKey, IsRandomWhenTheCryptoLibraryCannotStart) {
  const std::uint64_t before = now_ms();
  std::uint64_t part = 0;
  std::thread([&] { part = device_id_part(1); }).join();
  const std::uint64_t after = now_ms();
  for (std::uint64_t ms = before; ms <= after; ++ms) EXPECT_NE(part, part_under_zero_key(ms, 1)) << ms;
}
