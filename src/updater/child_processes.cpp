/*
 * Lists the IDs of this process's child processes, sorted. child_processes first reads the
 * kernel's children list of each thread under /proc/self/task; only when no thread's list opens
 * does it scan every /proc entry's stat for a parent ID equal to this process.
 */
#include "updater/child_processes.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace zavo_crm_lib {

namespace {

// The children of every thread of this process, or nothing when the kernel keeps no such lists.
std::optional<std::vector<pid_t>> children_from_task_lists() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return std::nullopt;
  std::vector<pid_t> found;
  bool listed = false;
  while (dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in("/proc/self/task/" + std::string(e->d_name) + "/children");
    if (!in) continue;  // a thread that ended meanwhile, or no lists at all
    listed = true;
    long pid = 0;
    while (in >> pid)
      if (pid > 0) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(tasks);
  // No list opened at all: an empty vector would read as no children, so none sends the caller to
  // the scan instead.
  if (!listed) return std::nullopt;
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace

std::vector<pid_t> child_processes_by_scan() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Skips names that are not whole positive numbers, such as "self".
    if (pid <= 0 || *end) continue;
    std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name may hold spaces or parentheses, so fields are read after the last ')': for
    // "12 (a) b) S 34" they are S and 34.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
      found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<pid_t> child_processes() {
  if (auto listed = children_from_task_lists()) return std::move(*listed);
  return child_processes_by_scan();
}

}  // namespace zavo_crm_lib
