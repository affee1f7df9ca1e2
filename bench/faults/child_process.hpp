// A child process of the fault tools: this same program started again with other arguments, with a
// pipe on its file descriptor 3 through which it reports what it has done. The parent reads the
// reports line by line, and kills the child with SIGKILL whenever it likes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace zavo_faults {

// The descriptor on which a child writes its reports.
inline constexpr int kReportFd = 3;

// Writes one report line with a single write, so that a line is either out whole or not at all
// when the child is killed (a pipe takes writes of up to PIPE_BUF bytes atomically).
inline void report_line(const std::string& line) {
  std::string out = line + "\n";
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(kReportFd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

class ChildProcess {
 public:
  // Starts `program` with `args`; its standard output and error go to `log_path` (appended), or stay
  // the parent's when empty. With `requests`, the parent can write to the child's standard input.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& log_path = "",
               bool requests = false) {
    int reports[2], input[2] = {-1, -1};
    if (::pipe2(reports, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (requests && ::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(reports[1], kReportFd);  // dup2 clears close-on-exec on the copy
      if (requests) ::dup2(input[0], 0);
      if (!log_path.empty()) {
        int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log >= 0) {
          ::dup2(log, 1);
          ::dup2(log, 2);
        }
      }
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(reports[1]);
    reports_ = reports[0];
    if (requests) {
      ::close(input[0]);
      input_ = input[1];
    }
  }
  ~ChildProcess() {
    kill();
    if (reports_ >= 0) ::close(reports_);
    close_input();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  int reports_fd() const { return reports_; }

  // Writes to the child's standard input; false once the child is gone.
  bool send(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(input_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Complete report lines that arrived within `timeout_ms` (0: only what is there now). `ended` turns
  // true when the child closed its end (it exited or was killed) and everything was read.
  std::vector<std::string> read_lines(int timeout_ms, bool* ended = nullptr) {
    std::vector<std::string> lines;
    pollfd p{reports_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout_ms);
    while (ready > 0) {
      char buf[65536];
      ssize_t n = ::read(reports_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (ended) *ended = true;
        break;
      }
      pending_.append(buf, static_cast<std::size_t>(n));
      ready = ::poll(&p, 1, 0);
    }
    std::size_t start = 0, nl;
    while ((nl = pending_.find('\n', start)) != std::string::npos) {
      lines.push_back(pending_.substr(start, nl - start));
      start = nl + 1;
    }
    pending_.erase(0, start);
    return lines;
  }

  // SIGKILL and reap; nothing happens when the child has already been reaped.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
  }
  // Waits for the child to end; its wait status.
  int wait() {
    if (pid_ <= 0) return status_;
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int reports_ = -1;
  int input_ = -1;
  int status_ = 0;
  std::string pending_;
};

// The path of the running program (to start it again as a child).
inline std::string own_program_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error("readlink /proc/self/exe");
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace zavo_faults
