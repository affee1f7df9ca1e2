// Update packages for the tests. The updater installs only a program for this machine, so a package
// starts with the ELF header of this test program's own file; a field of it changed gives a program of
// another kind or for another machine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace zavo_test {

// ELF header offsets, the same for 32- and 64-bit files.
inline constexpr std::size_t kElfClass = 4;
inline constexpr std::size_t kElfData = 5;
inline constexpr std::size_t kElfType = 16;
inline constexpr std::size_t kElfMachine = 18;
inline constexpr std::size_t kElfHeaderBytes = 64;

// The first 64 bytes of this process's own file (the ELF header, and for a 32-bit program the start
// of what follows it).
inline std::vector<std::uint8_t> own_elf_header() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::vector<std::uint8_t> header(kElfHeaderBytes);
  in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
  if (in.gcount() != static_cast<std::streamsize>(header.size())) throw std::runtime_error("own ELF header unread");
  return header;
}

// A 16-bit field of the header in the header's own byte order.
inline std::uint16_t elf_half(const std::vector<std::uint8_t>& p, std::size_t at) {
  return p[kElfData] == 2 ? static_cast<std::uint16_t>(p[at] << 8 | p[at + 1])
                          : static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}
inline void set_elf_half(std::vector<std::uint8_t>& p, std::size_t at, std::uint16_t v) {
  const bool big = p[kElfData] == 2;
  p[at] = static_cast<std::uint8_t>(big ? v >> 8 : v);
  p[at + 1] = static_cast<std::uint8_t>(big ? v : v >> 8);
}

// A package of `size` bytes (at least the header's 64): this machine's ELF header, then bytes that
// differ from one another, so a wrong byte anywhere shows. It passes the updater's machine check but
// is no program that runs.
inline std::vector<std::uint8_t> program_package(std::size_t size) {
  std::vector<std::uint8_t> p = own_elf_header();
  p.resize(std::max(size, p.size()));
  for (std::size_t i = kElfHeaderBytes; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xff);
  return p;
}

// A machine number that is not this one's: 64-bit ARM, or x86-64 on an ARM machine.
inline std::uint16_t another_machine(std::uint16_t own) { return own == 183 ? 62 : 183; }

}  // namespace zavo_test
