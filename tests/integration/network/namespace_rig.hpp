// Network namespaces for the tests that need private addresses: the outer test makes a namespace
// "zt-<random>", sets up its interfaces, runs one inner test of the same binary inside it with
// "ip netns exec", and always deletes the namespace. No traffic leaves the namespace.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace zavo_crm_lib::testing {

inline constexpr const char* kInnerEnv = "ZAVO_NETNS_INNER";

inline bool inside_namespace_run() { return std::getenv(kInnerEnv) != nullptr; }

// Why namespaces cannot be made here, or empty when they can.
inline std::string namespace_unavailable() {
  if (::geteuid() != 0) return "network namespaces need root";
  if (std::system("ip netns list >/dev/null 2>&1") != 0) return "the ip command cannot list namespaces";
  return {};
}

struct CommandOutput {
  int status = -1;
  std::string output;
};

inline CommandOutput run_shell(const std::string& command) {
  CommandOutput r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  r.status = ::pclose(p);
  return r;
}

class NetworkNamespace {
 public:
  // Creates the namespace and runs each setup line as "ip -n <name> <line>".
  explicit NetworkNamespace(const std::vector<std::string>& setup) {
    std::random_device rd;
    char id[16];
    std::snprintf(id, sizeof id, "%08x", rd());
    name_ = std::string("zt-") + id;
    auto made = run_shell("ip netns add " + name_);
    if (made.status != 0) {
      error_ = "ip netns add: " + made.output;
      name_.clear();
      return;
    }
    for (const auto& line : setup) {
      auto r = run_shell("ip -n " + name_ + " " + line);
      if (r.status != 0) {
        error_ = "ip " + line + ": " + r.output;
        return;
      }
    }
  }
  ~NetworkNamespace() {
    if (!name_.empty()) run_shell("ip netns del " + name_);
  }
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  const std::string& error() const { return error_; }

  // Runs the inner test `name` of this binary inside the namespace.
  CommandOutput run_inner(const std::string& name) const {
    auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    return run_shell("ip netns exec " + name_ + " env " + kInnerEnv + "=1 '" + self + "' --gtest_filter=Inner." + name);
  }

 private:
  std::string name_;
  std::string error_;
};

}  // namespace zavo_crm_lib::testing
