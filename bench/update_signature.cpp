// Verifying an update package's minisign signature: the time the updater adds after a download
// (and again before the install), for packages of growing size, in both signature algorithms.
#include <benchmark/benchmark.h>

#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include "updater/minisign.hpp"

namespace {

using namespace zavo_crm_lib;

struct SignedPackage {
  MinisignPublicKey key;
  MinisignSignature sig;
  std::vector<std::uint8_t> data;
};

// Makes a fresh libsodium key pair and `size` random bytes, then signs either the bytes themselves
// or, when `prehashed`, their 64-byte BLAKE2b digest. It throws when sodium_init fails.
SignedPackage make(std::size_t size, bool prehashed) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  crypto_sign_keypair(pk.data(), sk.data());
  SignedPackage p;
  p.data.resize(size);
  randombytes_buf(p.data.data(), p.data.size());
  std::copy(pk.begin(), pk.end(), p.key.key.begin());
  // The key and the signature carry the same key_id.
  p.key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  p.sig.key_id = p.key.key_id;
  p.sig.prehashed = prehashed;
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), p.data.data(), p.data.size(), nullptr, 0);
    crypto_sign_detached(p.sig.signature.data(), nullptr, hash.data(), hash.size(), sk.data());
  } else {
    crypto_sign_detached(p.sig.signature.data(), nullptr, p.data.data(), p.data.size(), sk.data());
  }
  p.sig.trusted_comment = "timestamp:1767225600\tversion:1.0.113";
  // The global signature covers the signature bytes followed by the trusted comment, in that
  // order.
  std::vector<unsigned char> global(p.sig.signature.begin(), p.sig.signature.end());
  global.insert(global.end(), p.sig.trusted_comment.begin(), p.sig.trusted_comment.end());
  crypto_sign_detached(p.sig.global_signature.data(), nullptr, global.data(), global.size(), sk.data());
  return p;
}

void BM_VerifyPackage(benchmark::State& state) {
  // The package is built once, before the timed loop, so key generation and signing stay outside
  // the measured time.
  const auto p = make(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    Status s = verify_minisign(p.key, p.sig, p.data);
    if (!s.ok()) state.SkipWithError(s.error().c_str());
    benchmark::DoNotOptimize(s);
  }
  // Bytes per run are iterations times the size: 10 iterations of 1 << 20 give 10,485,760 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// 32 MiB appears in both forms, so prehashed and plain verification compare at one size.
BENCHMARK(BM_VerifyPackage)
    ->ArgNames({"bytes", "prehashed"})
    ->Args({1 << 20, 1})
    ->Args({32 << 20, 1})
    ->Args({32 << 20, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
