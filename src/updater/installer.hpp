// Replacing the installed program with a verified package, and restarting it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace zavo_crm_lib {

// The executable of this process (the target of /proc/self/exe), or an error text.
Result<std::filesystem::path> current_executable();

// Writes `package` to a new file beside `target` (same folder, so the rename stays on one file
// system), gives it the target's permission bits (0755 when the target is missing), flushes it to the
// disk and renames it over `target`, then flushes the folder. On failure the new file is removed and
// `target` is left as it was.
Status replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> package);

// This process's own arguments (from /proc/self/cmdline), argv[0] first.
Result<std::vector<std::string>> current_arguments();

// Replaces this process by `program` with `args` and the current environment. Returns only when the
// exec failed, with its error text.
Error exec_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace zavo_crm_lib
