/*
 * Installs an update package over the running program's file and restarts into it, using
 * /proc/self. The package is first checked against this process's own ELF header. It is then
 * written to a hidden temporary file beside the target, flushed, and renamed over the target; the
 * old file can optionally be kept under a second hidden name so it can be put back. A process-wide
 * Installing record, guarded by its mutex, holds the temporary file's name and an ending flag:
 * end_installs removes that file and blocks later installs and restarts. The restart reads this
 * process's own arguments and execs the new file.
 */
#include "updater/installer.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/logging.hpp"

// The current environment, passed unchanged to execve.
extern char** environ;

namespace zavo_crm_lib {

namespace {

std::string errno_text(int e) { return std::strerror(e); }

// Offsets in the ELF header: the class byte, the byte-order byte, and the 16-bit type and machine
// fields, which sit at the same offsets in 32- and 64-bit headers.
constexpr std::size_t kElfClass = 4, kElfData = 5, kElfType = 16, kElfMachine = 18;
constexpr std::size_t kElfHeaderMin = 52;  // a 32-bit header; a 64-bit one has 64 bytes
// The two accepted ELF type values; the second covers position-independent executables.
constexpr std::uint16_t kElfExecutable = 2, kElfPositionIndependent = 3;

// Reads a 16-bit field in the file's own byte order, taken from its data byte (2 is big-endian).
// The bytes 0x01 0x02 read as 0x0201 little-endian and as 0x0102 big-endian.
std::uint16_t elf_half(std::span<const std::uint8_t> h, std::size_t at) {
  return h[kElfData] == 2 ? static_cast<std::uint16_t>(h[at] << 8 | h[at + 1])
                          : static_cast<std::uint16_t>(h[at] | h[at + 1] << 8);
}

bool is_elf(std::span<const std::uint8_t> h) {
  // Requiring at least a 32-bit header's length keeps every later offset read in range.
  return h.size() >= kElfHeaderMin && h[0] == 0x7f && h[1] == 'E' && h[2] == 'L' && h[3] == 'F';
}

std::string class_name(std::uint8_t c) {
  return c == 1 ? "a 32-bit" : c == 2 ? "a 64-bit" : "an ELF class " + std::to_string(c);
}

std::string byte_order_name(std::uint8_t d) {
  return d == 1 ? "a little-endian" : d == 2 ? "a big-endian" : "an ELF byte order " + std::to_string(d);
}

// Closes the descriptor when it goes out of scope.
struct Fd {
  // -1 means there is nothing to close. Code that closes the descriptor itself sets -1, so the
  // destructor does not close it a second time.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Loops because write may store fewer bytes than asked. An interrupted call is retried; any other
// error returns false with errno left set for the caller's message.
bool write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The install in progress (its temporary package) and whether the program is ending.
struct Installing {
  // Guards both fields. It is held while unless_ending runs its step and from the final flag check
  // to the rename in replace_file_atomically.
  std::mutex mutex;
  bool ending = false;
  // The path of the temporary package being written, empty when there is none; end_installs
  // unlinks it.
  std::string temporary;
};

Installing& installing() {
  // A function-local static, built on first use and shared by every caller.
  static Installing i;
  return i;
}

constexpr std::string_view kEnding = "the program is ending";

std::string temporary_prefix(const std::filesystem::path& target) {
  // The target /opt/app/zavo-crm gives ".zavo-crm.update-", to which mkostemp's six characters are
  // added.
  return "." + target.filename().string() + ".update-";
}

}  // namespace

// Sets the flag and removes the file under the lock, so an install that has not yet renamed sees
// ending and stops. Nothing in this code clears the flag again.
void end_installs() {
  auto& i = installing();
  std::lock_guard lock(i.mutex);
  i.ending = true;
  if (!i.temporary.empty()) (void)::unlink(i.temporary.c_str());
  i.temporary.clear();
}

Status unless_ending(const std::function<Status()>& step) {
  auto& i = installing();
  // The lock stays held while step runs, so end_installs cannot complete between the check and the
  // step.
  std::lock_guard lock(i.mutex);
  if (i.ending) return err(std::string(kEnding));
  return step();
}

void remove_stale_packages(const std::filesystem::path& program) {
  const auto prefix = temporary_prefix(program);
  std::error_code ec;
  // A listing error leaves the iterator at its end, so nothing is removed.
  for (const auto& entry : std::filesystem::directory_iterator(program.parent_path(), ec)) {
    const auto name = entry.path().filename().string();
    // Matches only names that are exactly the prefix plus six characters, the length mkostemp
    // produces.
    if (name.starts_with(prefix) && name.size() == prefix.size() + 6) {
      std::filesystem::remove(entry.path(), ec);
      logger()->info("an unfinished update package was removed: {}", name);
    }
  }
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err("the program's own file is unknown: " + ec.message());
  // Once the file was replaced, the link names the old one with this mark; the path stays the same.
  constexpr std::string_view kDeleted = " (deleted)";
  // "/opt/app/zavo-crm (deleted)" becomes "/opt/app/zavo-crm".
  if (auto s = p.string(); s.ends_with(kDeleted)) return std::filesystem::path(s.substr(0, s.size() - kDeleted.size()));
  return p;
}

Status check_program_for_machine(std::span<const std::uint8_t> package, std::span<const std::uint8_t> own) {
  auto refuse = [](const std::string& what) { return err("the package is not a program for this machine: " + what); };
  // The own header is checked first, since a failure there does not come from the package.
  if (!is_elf(own)) return err("this machine's own program is not an ELF file");
  if (!is_elf(package)) return refuse("not an ELF file");
  if (package[kElfClass] != own[kElfClass])
    return refuse(class_name(package[kElfClass]) + " program, not " + class_name(own[kElfClass]) + " one");
  if (package[kElfData] != own[kElfData])
    return refuse(byte_order_name(package[kElfData]) + " program, not " + byte_order_name(own[kElfData]) +
                  " one");
  const std::uint16_t type = elf_half(package, kElfType);
  if (type != kElfExecutable && type != kElfPositionIndependent)
    return refuse("not an executable (ELF type " + std::to_string(type) + ")");
  // Reached only when both byte orders match, so the two 16-bit values are compared like for like.
  const std::uint16_t machine = elf_half(package, kElfMachine), own_machine = elf_half(own, kElfMachine);
  if (machine != own_machine)
    return refuse("a program for ELF machine " + std::to_string(machine) + ", not " + std::to_string(own_machine));
  return {};
}

Status check_program_for_this_machine(std::span<const std::uint8_t> package) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  // Room for a 64-bit header. Fewer than 52 bytes read cannot hold any header, and only the bytes
  // actually read are passed on.
  std::array<std::uint8_t, 64> own{};
  in.read(reinterpret_cast<char*>(own.data()), static_cast<std::streamsize>(own.size()));
  if (in.gcount() < static_cast<std::streamsize>(kElfHeaderMin)) return err("this machine's own program could not be read");
  return check_program_for_machine(package, std::span<const std::uint8_t>(own.data(), static_cast<std::size_t>(in.gcount())));
}

std::filesystem::path replaced_program_path(const std::filesystem::path& program) {
  return program.parent_path() / ("." + program.filename().string() + ".replaced");
}

Status put_back_replaced_program(const std::filesystem::path& program) {
  const auto kept = replaced_program_path(program);
  struct stat st {};
  // When lstat finds no kept file there is nothing to put back, which counts as success.
  if (::lstat(kept.c_str(), &st) != 0) return {};
  // rename swaps the kept file back over the program in one step.
  if (::rename(kept.c_str(), program.c_str()) != 0) return err("unable to put back " + kept.string() + ": " + errno_text(errno));
  return {};
}

void discard_replaced_program(const std::filesystem::path& program) {
  (void)::unlink(replaced_program_path(program).c_str());
}

Status replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> package,
                               bool keep_replaced, const std::function<Status()>& before_replace) {
  // A bare file name has an empty parent, so "." is used for both the template and the folder
  // flush.
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string tmpl = (dir / (temporary_prefix(target) + "XXXXXX")).string();
  auto& in_progress = installing();
  Fd file;
  {
    // The file is created and its name recorded under one lock, so end_installs either prevents
    // the file or finds and removes it.
    std::lock_guard lock(in_progress.mutex);
    if (in_progress.ending) return err(std::string(kEnding));
    // O_CLOEXEC keeps the descriptor out of an exec started by another thread.
    file.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (file.fd < 0) return err("unable to create a file in " + dir.string() + ": " + errno_text(errno));
    in_progress.temporary = tmpl;
  }
  const std::string tmp = tmpl;
  // Saves errno before unlink can change it, removes the temporary file, and forgets the name only
  // if it still belongs to this install.
  auto fail = [&](const std::string& what) -> Status {
    int e = errno;
    ::unlink(tmp.c_str());
    std::lock_guard lock(in_progress.mutex);
    if (in_progress.temporary == tmp) in_progress.temporary.clear();
    return err(what + ": " + errno_text(e));
  };
  mode_t mode = 0755;
  struct stat st {};
  // Copies all permission bits, including setuid, setgid and sticky (07777); a missing target
  // keeps 0755.
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (!write_all(file.fd, package)) return fail("unable to write " + tmp);
  if (::fchmod(file.fd, mode) != 0) return fail("unable to set the permissions of " + tmp);
  if (::fsync(file.fd) != 0) return fail("unable to flush " + tmp);
  // A failed close still releases the descriptor, so fd is set to -1 so that Fd does not close it
  // again.
  if (::close(file.fd) != 0) {
    file.fd = -1;
    return fail("unable to close " + tmp);
  }
  file.fd = -1;
  // A program that is ending keeps what it runs: its temporary package is already gone.
  std::unique_lock lock(in_progress.mutex);
  if (in_progress.ending) {
    (void)::unlink(tmp.c_str());
    return err(std::string(kEnding));
  }
  // From here the file is cleaned up only by this function's own failure paths.
  in_progress.temporary.clear();
  // Runs with the lock held; its failure removes the new file and leaves the target untouched.
  if (before_replace) {
    if (Status ready = before_replace(); !ready.ok()) {
      lock.unlock();
      (void)::unlink(tmp.c_str());
      return ready;
    }
  }
  // The replaced program stays beside as a second name of the same file, so that it can be put back
  // if the new one cannot be started; without that way back nothing is replaced.
  const auto kept = replaced_program_path(target);
  // Only a regular file is kept; a missing or non-regular target is replaced without a way back.
  const bool keeping = keep_replaced && ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // An older kept file is removed first, because link fails on an existing name.
  if (keep_replaced) (void)::unlink(kept.c_str());
  // A hard link, so the kept name and the target share one file; the rename then moves only the
  // target's name onto the new file.
  if (keeping && ::link(target.c_str(), kept.c_str()) != 0) {
    lock.unlock();
    return fail("unable to keep " + target.string());
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    lock.unlock();
    Status failed = fail("unable to replace " + target.string());
    // The rename failed, so the target still holds the old file and the extra name is dropped.
    if (keeping) (void)::unlink(kept.c_str());
    return failed;
  }
  lock.unlock();
  // The rename is durable only once the folder itself is flushed; a failure here changes nothing.
  Fd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) (void)::fsync(folder.fd);
  return {};
}

// /proc/self/cmdline holds each argument followed by a NUL. "app\0--x\0" gives ["app", "--x"], a
// missing final NUL still yields the last argument, and "a\0\0b\0" keeps the empty argument
// between a and b.
Result<std::vector<std::string>> current_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return err("the program's arguments are unknown");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) return err("the program's arguments are unknown");
  return args;
}

Error exec_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // execve does not modify the argument strings; the const_cast only fits its signature.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Buffered log output is flushed because exec discards it. close_range then marks descriptors 3
  // and up close-on-exec instead of closing them, so they vanish only if the exec succeeds.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(program.c_str(), argv.data(), environ);
  // execve returns only on failure, with errno set.
  return err("unable to start " + program.string() + ": " + errno_text(errno));
}

}  // namespace zavo_crm_lib
