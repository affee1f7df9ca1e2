// The device id's keyed hash runs without libsodium being started (nothing in the program starts it
// for the id): its key comes from the system's random source. Kept in a program of its own, in which
// nothing starts the library either.
#include <sodium.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

#include "records/clock.hpp"
#include "records/device_id.hpp"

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
TEST(DeviceIdKey, IsRandomWithoutTheCryptoLibraryStarted) {
  const std::uint64_t before = now_ms();
  std::uint64_t part = 0;
  std::thread([&] { part = device_id_part(1); }).join();
  const std::uint64_t after = now_ms();
  for (std::uint64_t ms = before; ms <= after; ++ms) EXPECT_NE(part, part_under_zero_key(ms, 1)) << ms;
}
