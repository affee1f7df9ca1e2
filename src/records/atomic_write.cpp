#include "records/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <mutex>

#include "common/logging.hpp"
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

// The file that a write of `target` lands on: the target itself, or the file its symbolic links lead
// to, so that a settings file kept elsewhere behind a link stays a link. A relative link counts from
// the link's folder.
std::filesystem::path final_target(std::filesystem::path target) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(target, ec)) break;
    auto next = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

// A record behind a symbolic link whose target's folder takes no new file (the user may write the
// file, not create one beside it): the temporary file goes beside the link instead and is copied
// over the file it names, which keeps the link. A target that does not exist is replaced by the
// temporary file, as a new record would be.
Status write_beside_link(const std::filesystem::path& link, const std::filesystem::path& target,
                         std::string_view bytes) {
  const std::filesystem::path tmp = temporary_path_for(link);
  std::lock_guard lock(target_lock(tmp));
  (void)::unlink(tmp.c_str());
  if (Status written = write_file_directly(tmp, bytes, /*flush_to_disk=*/true); !written) return written;
  struct stat st {};
  if (::stat(link.c_str(), &st) != 0) {
    if (::rename(tmp.c_str(), link.c_str()) != 0) return err(os_error_text(errno));
    return {};
  }
  // Written in place, the file keeps its inode, mode and owner; on failure the temporary file stays.
  if (Status copied = write_file_directly(target, bytes, /*flush_to_disk=*/true); !copied) return copied;
  if (::unlink(tmp.c_str()) != 0) return err(os_error_text(errno));
  return {};
}

bool can_create_files_in(const std::filesystem::path& folder) {
  return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp.replace_extension("tmp");
  return tmp;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path target = final_target(path);
  if (target != path && !can_create_files_in(target.parent_path()) && can_create_files_in(path.parent_path()))
    return write_beside_link(path, target, bytes);
  std::lock_guard lock(target_lock(target));
  const std::filesystem::path tmp = temporary_path_for(target);

  // The new file takes the mode and owner of the file it replaces; a new target gets the user's
  // default, not the mode of a temporary file left behind earlier.
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  const FileOwnership replaced{st.st_mode, st.st_uid, st.st_gid};
  (void)::unlink(tmp.c_str());
  Status written = write_file_directly(tmp, bytes, /*flush_to_disk=*/true,
                                       exists && S_ISREG(st.st_mode) ? &replaced : nullptr);
  if (!written) return written;

  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return err(os_error_text(errno));

  if (::rename(tmp.c_str(), target.c_str()) != 0) return err(os_error_text(errno));
  // From here on the new file is in place: the save has happened, whatever the sync says.
  if (Status synced = sync_folder(target.parent_path()); !synced.ok())
    logger()->warn("{} saved, but its folder was not synced: {}", target.string(), synced.error());
  return {};
}

}  // namespace zavo_crm_lib
