// The processes whose parent is this process.
#pragma once

#include <sys/types.h>

#include <vector>

namespace zavo_crm_lib {

// The children of this process, read from the kernel's list of each thread's children
// (/proc/self/task/<tid>/children). A kernel without those lists (built without
// CONFIG_PROC_CHILDREN) is answered from the parent field of every process in /proc, which on a
// busy machine costs a file read per process.
std::vector<pid_t> child_processes();

// The same answer from the parent field of every process in /proc.
std::vector<pid_t> child_processes_by_scan();

}  // namespace zavo_crm_lib
