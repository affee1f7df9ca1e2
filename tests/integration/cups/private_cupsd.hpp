// A private CUPS scheduler for tests and benchmarks: its own folder with configuration, spool,
// state and log, listening only on a socket in that folder, stopped and removed again at the end.
// The machine's own cupsd and /etc/cups are never touched. Also a loopback TCP sink that plays the
// printer device of a socket:// queue and keeps the bytes of every connection.
// Header only, so that a benchmark file can use it too. Needs root (cupsd runs its jobs as lp).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zavo_test {

namespace fs = std::filesystem;

// Runs a program with arguments (no shell) and returns its exit status; its output goes to `output`.
inline int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                       std::string* output = nullptr) {
  const fs::path out_file = fs::temp_directory_path() / ("zavo-run-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(std::rand()) + ".txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> env_strings(extra_env);
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args(argv);
  std::vector<char*> c_args;
  for (auto& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, c_args[0], &actions, nullptr, c_args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  if (rc == 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (output) {
    std::ifstream in(out_file);
    output->assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove(out_file);
  if (rc != 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PrivateCupsd {
 public:
  // Starts the scheduler and waits until its socket answers. Null with the reason in `error`.
  static std::unique_ptr<PrivateCupsd> start(std::string& error) {
    std::unique_ptr<PrivateCupsd> d(new PrivateCupsd);
    if (!d->launch(error)) return nullptr;
    return d;
  }

  ~PrivateCupsd() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  const std::string& socket_path() const { return socket_; }
  const std::string& dir() const { return dir_; }
  std::vector<std::string> client_env() const { return {"CUPS_SERVER=" + socket_}; }

  // A CUPS client command (lpadmin, lpstat, cupsreject, ...) against this scheduler.
  int client(std::vector<std::string> argv, std::string* output = nullptr) const {
    return run_program(argv, client_env(), output);
  }

  // A raw queue whose device is a TCP listener on 127.0.0.1.
  bool add_raw_queue(const std::string& name, int port) const {
    return client({"lpadmin", "-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port), "-m", "raw"}) == 0;
  }

  // A queue with a driver description giving `dpi` and a page of `width_px` x `height_px` device
  // pixels with no margins; it passes PDF through to its device.
  bool add_image_queue(const std::string& name, int port, int dpi, int width_px, int height_px,
                       const std::string& model = "Test Thermal 80mm") const {
    const double w = width_px * 72.0 / dpi;
    const double h = height_px * 72.0 / dpi;
    char size[64];
    std::snprintf(size, sizeof size, "%.2f %.2f", w, h);
    const std::string ppd_path = dir_ + "/" + std::to_string(port) + ".ppd";
    std::ofstream ppd(ppd_path);
    ppd << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
        << "*LanguageEncoding: ISOLatin1\n*PCFileName: \"TESTRCPT.PPD\"\n*Manufacturer: \"Test\"\n"
        << "*Product: \"(" << model << ")\"\n*ModelName: \"" << model << "\"\n*ShortNickName: \"" << model << "\"\n"
        << "*NickName: \"" << model << "\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
        << "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n*cupsVersion: 2.4\n"
        << "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 -\"\n"
        << "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
        << "*DefaultPageSize: Roll\n*PageSize Roll/Roll: \"<</PageSize[" << size << "]>>setpagedevice\"\n"
        << "*CloseUI: *PageSize\n*OpenUI *PageRegion/Media Size: PickOne\n"
        << "*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: Roll\n"
        << "*PageRegion Roll/Roll: \"<</PageSize[" << size << "]>>setpagedevice\"\n*CloseUI: *PageRegion\n"
        << "*DefaultImageableArea: Roll\n*ImageableArea Roll/Roll: \"0 0 " << size << "\"\n"
        << "*DefaultPaperDimension: Roll\n*PaperDimension Roll/Roll: \"" << size << "\"\n"
        << "*OpenUI *Resolution/Resolution: PickOne\n*OrderDependency: 10 AnySetup *Resolution\n"
        << "*DefaultResolution: " << dpi << "dpi\n*Resolution " << dpi << "dpi/" << dpi << " DPI: \"<</HWResolution["
        << dpi << " " << dpi << "]>>setpagedevice\"\n*CloseUI: *Resolution\n";
    ppd.close();
    return client({"lpadmin", "-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port), "-P", ppd_path}) == 0;
  }

  // Lines of "lpstat -W all -o": every job the scheduler knows.
  std::vector<std::string> jobs() const {
    std::string out;
    client({"lpstat", "-W", "all", "-o"}, &out);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
      auto end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      if (end > start) lines.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  PrivateCupsd() = default;

  bool launch(std::string& error) {
    if (::geteuid() != 0) {
      error = "a private cupsd needs root";
      return false;
    }
    char pattern[] = "/tmp/zavo-cupsd-XXXXXX";
    if (!::mkdtemp(pattern)) {
      error = "no temporary folder";
      return false;
    }
    dir_ = pattern;
    socket_ = dir_ + "/cups.sock";
    ::chmod(dir_.c_str(), 0755);
    for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log"}) {
      fs::create_directories(dir_ + "/" + sub);
      if (::chown((dir_ + "/" + sub).c_str(), 0, lp_gid()) != 0 ||
          ::chmod((dir_ + "/" + sub).c_str(), 0770) != 0) {
        error = "cannot prepare " + dir_ + "/" + sub;
        return false;
      }
    }
    std::ofstream(dir_ + "/cupsd.conf") << "Listen " << socket_ << "\nLogLevel warn\nWebInterface No\n"
                                        << "Browsing No\nDefaultAuthType None\nMaxJobs 0\nPreserveJobHistory Yes\n"
                                        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
    std::ofstream(dir_ + "/cups-files.conf") << "User lp\nGroup lp\nSystemGroup root\nServerRoot " << dir_ << "\n"
                                             << "RequestRoot " << dir_ << "/spool\nTempDir " << dir_
                                             << "/spool/tmp\nCacheDir " << dir_ << "/cache\nStateDir " << dir_
                                             << "/state\nAccessLog " << dir_ << "/log/access_log\nErrorLog "
                                             << dir_ << "/log/error_log\nPageLog " << dir_
                                             << "/log/page_log\nFileDevice Yes\n";
    const pid_t parent = ::getpid();
    // Everything the child needs is prepared here: after fork it only makes system calls.
    const std::string out_path = dir_ + "/log/cupsd.out";
    const std::string conf = dir_ + "/cupsd.conf";
    const std::string files = dir_ + "/cups-files.conf";
    pid_ = ::fork();
    if (pid_ < 0) {
      error = "fork failed";
      return false;
    }
    if (pid_ == 0) {
      // The scheduler ends with the test process, even when the test process is killed.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait for the socket to accept connections (the scheduler needs a moment to start).
    for (int i = 0; i < 300; ++i) {
      if (socket_answers()) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        std::ifstream log(dir_ + "/log/error_log");
        error = "cupsd exited: " + std::string(std::istreambuf_iterator<char>(log), {});
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "cupsd did not open its socket";
    return false;
  }

  bool socket_answers() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  static gid_t lp_gid() {
    const group* g = ::getgrnam("lp");
    return g ? g->gr_gid : 7;
  }

  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

// A printer device on 127.0.0.1: accepts connections and keeps each connection's bytes.
class TcpSink {
 public:
  TcpSink() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TcpSink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  int port() const { return port_; }

  // Waits until `count` connections have ended (at most `limit`) and returns all that ended.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return received_.size() >= count; });
    return received_;
  }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) continue;
      std::string data;
      char buf[65536];
      while (!stop_) {
        pollfd c{conn, POLLIN, 0};
        if (::poll(&c, 1, 100) <= 0) continue;
        const ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
      }
      ::close(conn);
      {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(data));
      }
      cv_.notify_all();
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> received_;
};

}  // namespace zavo_test
