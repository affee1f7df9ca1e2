#include "updater/installer.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/logging.hpp"

extern char** environ;

namespace zavo_crm_lib {

namespace {

std::string errno_text(int e) { return std::strerror(e); }

// Closes the descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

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

}  // namespace

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err("the program's own file is unknown: " + ec.message());
  // Once the file was replaced, the link names the old one with this mark; the path stays the same.
  constexpr std::string_view kDeleted = " (deleted)";
  if (auto s = p.string(); s.ends_with(kDeleted)) return std::filesystem::path(s.substr(0, s.size() - kDeleted.size()));
  return p;
}

Status replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> package) {
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string tmpl = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  Fd file{::mkstemp(tmpl.data())};
  if (file.fd < 0) return err("unable to create a file in " + dir.string() + ": " + errno_text(errno));
  const std::string tmp = tmpl;
  auto fail = [&](const std::string& what) -> Status {
    int e = errno;
    ::unlink(tmp.c_str());
    return err(what + ": " + errno_text(e));
  };
  mode_t mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (!write_all(file.fd, package)) return fail("unable to write " + tmp);
  if (::fchmod(file.fd, mode) != 0) return fail("unable to set the permissions of " + tmp);
  if (::fsync(file.fd) != 0) return fail("unable to flush " + tmp);
  if (::close(file.fd) != 0) {
    file.fd = -1;
    return fail("unable to close " + tmp);
  }
  file.fd = -1;
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("unable to replace " + target.string());
  // The rename is durable only once the folder itself is flushed; a failure here changes nothing.
  Fd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) (void)::fsync(folder.fd);
  return {};
}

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
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  ::execve(program.c_str(), argv.data(), environ);
  return err("unable to start " + program.string() + ": " + errno_text(errno));
}

}  // namespace zavo_crm_lib
