#include "records/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <mutex>

#include "records/file_io.hpp"

namespace zavo_crm_lib {

namespace {

// Writes of one target share one temporary file, so they must not overlap. A small set of locks,
// chosen by the target's path, keeps them apart without a lock per file.
std::mutex& target_lock(const std::filesystem::path& target) {
  static std::array<std::mutex, 16> locks;
  return locks[std::hash<std::string>{}(target.lexically_normal().string()) % locks.size()];
}

Status sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err(os_error_text(errno));
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename itself has then taken place.
  if (rc != 0 && e != EINVAL && e != ENOTSUP) return err(os_error_text(e));
  return {};
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp.replace_extension("tmp");
  return tmp;
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  std::lock_guard lock(target_lock(target));
  const std::filesystem::path tmp = temporary_path_for(target);

  Status written = write_file_directly(tmp, bytes, /*flush_to_disk=*/true);
  if (!written) return written;

  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return err(os_error_text(errno));

  if (::rename(tmp.c_str(), target.c_str()) != 0) return err(os_error_text(errno));
  return sync_folder(target.parent_path());
}

}  // namespace zavo_crm_lib
