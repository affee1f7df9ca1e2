/*
 * Implements the whole-file helpers with direct POSIX calls, so that each failing step's errno
 * becomes an os_error_text; every failure after open closes the descriptor before returning, and
 * read or write interrupted by a signal (EINTR) is simply retried.
 */
#include "records/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zavo_crm_lib {

std::string os_error_text(int error_number) {
  return std::generic_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(os_error_text(errno));
  std::string bytes;
  struct stat st {};
  // The size only reserves memory; the loop still reads to end of file, so a file that grows, or
  // one that reports size 0, is read whole.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return err(os_error_text(e));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Status write_file_directly(const std::filesystem::path& path, std::string_view bytes, bool flush_to_disk,
                           const FileOwnership* like) {
  // Mode 0666 is narrowed by the umask when the file is created; O_TRUNC empties an existing file
  // first, so a failure further on leaves it partly written.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return err(os_error_text(errno));
  if (like) {
    // The owner first: a change of owner clears the set-id bits that the mode then sets again. Only
    // root may give a file away; an ordinary user's file keeps its writer as owner.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_uid != like->owner || st.st_gid != like->group))
      (void)::fchown(fd, like->owner, like->group);
    // The mask keeps the permission, set-id and sticky bits and drops the file-type bits of
    // st_mode; a failed chmod is an error, unlike the ignored chown above.
    if (::fchmod(fd, like->mode & 07777) != 0) {
      int e = errno;
      ::close(fd);
      return err(os_error_text(e));
    }
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return err(os_error_text(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (flush_to_disk && ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return err(os_error_text(e));
  }
  // close can report a write error that was delayed, so its result decides success too.
  if (::close(fd) != 0) return err(os_error_text(errno));
  return {};
}

Status create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err(os_error_text(ec.value()));
  return {};
}

}  // namespace zavo_crm_lib
