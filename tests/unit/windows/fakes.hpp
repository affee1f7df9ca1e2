// A window shell and a link opener that keep what was asked of them, for the decision code's tests.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/services.hpp"
#include "app/window_shell.hpp"

namespace zavo_crm_lib::testing {

struct FakeWindow {
  std::string url;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  bool maximized = false;
  bool fullscreen = false;
};

class FakeShell : public WindowShell {
 public:
  // Every call as "op label" (or "op label arg"), in order.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void add_window(const std::string& label, FakeWindow w = {}) {
    std::lock_guard lock(mutex_);
    windows_[label] = std::move(w);
  }
  std::optional<FakeWindow> window(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
  }
  // The next calls of `op` fail with `text`.
  void fail(const std::string& op, const std::string& text) {
    std::lock_guard lock(mutex_);
    failures_[op] = text;
  }
  void set_monitor(std::optional<Monitor> m) {
    std::lock_guard lock(mutex_);
    monitor_ = m;
  }
  std::vector<WindowSpec> created() {
    std::lock_guard lock(mutex_);
    return created_;
  }
  std::optional<int> exit_code() {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }
  // Waits (bounded) until `count` calls were made; for work that a runtime task does.
  bool wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
  }

  Status create_window(WindowSpec spec) override {
    std::lock_guard lock(mutex_);
    if (auto s = record("create", spec.label); !s.ok()) return s;
    if (windows_.count(spec.label)) return err("a window labelled `" + spec.label + "` already exists");
    windows_[spec.label] = FakeWindow{spec.url, spec.visible};
    created_.push_back(std::move(spec));
    return {};
  }
  bool has_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    return windows_.count(label) > 0;
  }
  Status show(const std::string& label) override {
    return change("show", label, [](FakeWindow& w) { w.visible = true; });
  }
  Status hide(const std::string& label) override {
    return change("hide", label, [](FakeWindow& w) { w.visible = false; });
  }
  Status focus(const std::string& label) override {
    return change("focus", label, [](FakeWindow& w) { w.focused = true; });
  }
  Status unminimize(const std::string& label) override {
    return change("unminimize", label, [](FakeWindow& w) { w.minimized = false; });
  }
  Status maximize(const std::string& label) override {
    return change("maximize", label, [](FakeWindow& w) { w.maximized = true; });
  }
  Result<bool> is_visible(const std::string& label) override {
    bool v = false;
    auto s = change("is_visible", label, [&](FakeWindow& w) { v = w.visible; });
    if (!s.ok()) return err(s.error());
    return v;
  }
  Result<bool> is_fullscreen(const std::string& label) override {
    bool v = false;
    auto s = change("is_fullscreen", label, [&](FakeWindow& w) { v = w.fullscreen; });
    if (!s.ok()) return err(s.error());
    return v;
  }
  Status set_fullscreen(const std::string& label, bool on) override {
    return change("set_fullscreen", label, [on](FakeWindow& w) {
      w.fullscreen = on;
      if (on) w.maximized = false;
    }, on ? "true" : "false");
  }
  Status navigate(const std::string& label, const std::string& url) override {
    return change("navigate", label, [&](FakeWindow& w) { w.url = url; }, url);
  }
  Result<std::string> current_url(const std::string& label) override {
    std::string u;
    auto s = change("current_url", label, [&](FakeWindow& w) { u = w.url; });
    if (!s.ok()) return err(s.error());
    return u;
  }
  Status eval_script(const std::string& label, const std::string&) override {
    return change("eval_script", label, [](FakeWindow&) {});
  }
  Status destroy(const std::string& label) override {
    std::lock_guard lock(mutex_);
    if (auto s = record("destroy", label); !s.ok()) return s;
    if (!windows_.erase(label)) return err("window not found");
    return {};
  }
  // Calls the window's own handler, as the shell does when the process is gone.
  Status end_web_process(const std::string& label) override {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(mutex_);
      if (auto s = record("end_web_process", label); !s.ok()) return s;
      if (!windows_.count(label)) return err("window not found");
      for (const auto& spec : created_)
        if (spec.label == label) handler = spec.on_web_process_ended;
    }
    if (handler) handler("was ended by the program");
    return {};
  }
  Status set_size(const std::string& label, double, double) override {
    return change("set_size", label, [](FakeWindow&) {});
  }
  Status center(const std::string& label) override { return change("center", label, [](FakeWindow&) {}); }
  std::optional<Monitor> primary_monitor() override {
    std::lock_guard lock(mutex_);
    return monitor_;
  }
  void emit(const std::string& event, const Json&) override {
    std::lock_guard lock(mutex_);
    (void)record("emit", event);
  }
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    (void)record("exit", std::to_string(code));
    exit_code_ = code;
  }
  std::string local_url(const std::string& path) const override { return "zavo://localhost/" + path; }

 private:
  // Called with the mutex held.
  Status record(const std::string& op, const std::string& label, const std::string& arg = "") {
    calls_.push_back(op + " " + label + (arg.empty() ? "" : " " + arg));
    changed_.notify_all();
    auto f = failures_.find(op);
    if (f != failures_.end()) return err(f->second);
    return {};
  }
  template <class F>
  Status change(const std::string& op, const std::string& label, F f, const std::string& arg = "") {
    std::lock_guard lock(mutex_);
    if (auto s = record(op, label, arg); !s.ok()) return s;
    auto it = windows_.find(label);
    if (it == windows_.end()) return err("window not found");
    f(it->second);
    return {};
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::map<std::string, FakeWindow> windows_;
  std::map<std::string, std::string> failures_;
  std::vector<WindowSpec> created_;
  std::optional<Monitor> monitor_;
  std::optional<int> exit_code_;
};

class FakeOpener : public LinkOpener {
 public:
  Status open(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    if (failure_) return err(*failure_);
    return {};
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
};

}  // namespace zavo_crm_lib::testing
