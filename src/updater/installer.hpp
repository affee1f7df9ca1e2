// Replacing the installed program with a verified package, and restarting it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace zavo_crm_lib {

// The executable of this process (the target of /proc/self/exe), or an error text.
Result<std::filesystem::path> current_executable();

// Checks that `package` is a program that this machine runs: an ELF file of the class (32 or 64 bits),
// byte order and machine of `own_header` (the start of this process's own file), and of an executable
// type (fixed or position-independent). The error names what differs.
Status check_program_for_machine(std::span<const std::uint8_t> package, std::span<const std::uint8_t> own_header);

// The same check against this process's own file.
Status check_program_for_this_machine(std::span<const std::uint8_t> package);

// Writes `package` to a new file beside `target` (same folder, so the rename stays on one file
// system), gives it the target's permission bits (0755 when the target is missing), flushes it to the
// disk and renames it over `target`, then flushes the folder. On failure the new file is removed and
// `target` is left as it was. With `keep_replaced`, the replaced file stays beside the new one at
// replaced_program_path until it is put back or discarded. `before_replace`, when given, runs once the
// new file is complete and flushed, right before anything is replaced; its error stops the replacement.
Status replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> package,
                               bool keep_replaced = false, const std::function<Status()>& before_replace = {});

// Where the program that an update replaced waits, beside it and hidden: zavo-crm -> .zavo-crm.replaced.
std::filesystem::path replaced_program_path(const std::filesystem::path& program);

// Puts the kept replaced program back over `program` (when the new one could not be started). Nothing
// to do when none is kept.
Status put_back_replaced_program(const std::filesystem::path& program);

// Removes the kept replaced program, once the new one runs.
void discard_replaced_program(const std::filesystem::path& program);

// Removes what an install that never finished left beside `program` (its temporary packages).
void remove_stale_packages(const std::filesystem::path& program);

// The program is ending: an install in progress stops and leaves nothing behind, and no restart into an
// update starts any more.
void end_installs();

// Runs `step` (the restart's exec) unless the program is ending; an end asked for meanwhile waits for it.
Status unless_ending(const std::function<Status()>& step);

// This process's own arguments (from /proc/self/cmdline), argv[0] first.
Result<std::vector<std::string>> current_arguments();

// Replaces this process by `program` with `args` and the current environment. Every descriptor but the
// standard three is closed in the exec, whoever opened it and however, so the new program starts as
// clean as a first start. Returns only when the
// exec failed, with its error text.
Error exec_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace zavo_crm_lib
