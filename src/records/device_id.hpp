// The device id: 32 hexadecimal digits that name this installation, kept in the file device-id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zavo_crm_lib {

// The id in the file when it holds exactly 32 hexadecimal digits after trimming white space (kept with
// its case); otherwise a new id, written to the file directly (a failure to write is ignored, and the
// id then serves this run only). Never fails.
std::string load_device_id(const std::filesystem::path& path);

// One random 64-bit number: a keyed hash of the time, the process id and the salt, under a key drawn
// from the operating system's random source once per thread and advanced at every use.
std::uint64_t device_id_part(std::uint64_t salt);

// True for exactly 32 characters, each 0-9, a-f or A-F.
bool is_device_id(std::string_view text);

// A new id: two parts as 16 lower-case hexadecimal digits each.
std::string new_device_id();

}  // namespace zavo_crm_lib
