// A window shell and a start-with-the-system service that keep what was asked of them, for the
// tests of the settings commands.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/services.hpp"
#include "app/window_shell.hpp"

namespace zavo_test {

using namespace zavo_crm_lib;

// A WindowShell that records window labels with their URLs and every script handed over. The
// remaining window calls succeed with no effect, is_visible reports true and is_fullscreen reports
// false.
class FakeShell : public WindowShell {
 public:
  std::map<std::string, std::string> windows;  // label -> URL
  std::vector<std::pair<std::string, std::string>> scripts;  // (label, script) handed over
  // When set, eval_script fails with this text and records nothing.
  std::optional<std::string> script_error;

  Status create_window(WindowSpec spec) override {
    windows[spec.label] = spec.url;
    return {};
  }
  bool has_window(const std::string& label) override { return windows.count(label) > 0; }
  Status show(const std::string&) override { return {}; }
  Status hide(const std::string&) override { return {}; }
  Status focus(const std::string&) override { return {}; }
  Status unminimize(const std::string&) override { return {}; }
  Status maximize(const std::string&) override { return {}; }
  Result<bool> is_visible(const std::string&) override { return true; }
  Result<bool> is_fullscreen(const std::string&) override { return false; }
  Status set_fullscreen(const std::string&, bool) override { return {}; }
  Status navigate(const std::string& label, const std::string& url) override {
    windows[label] = url;
    return {};
  }
  // Fails for a label that has_window does not know, so a destroyed or never-created window has no
  // URL.
  Result<std::string> current_url(const std::string& label) override {
    if (!has_window(label)) return err("no window " + label);
    return windows[label];
  }
  Status eval_script(const std::string& label, const std::string& script) override {
    if (script_error) return err(*script_error);
    scripts.emplace_back(label, script);
    return {};
  }
  // Erasing the label makes has_window false afterwards, as for a closed window.
  Status destroy(const std::string& label) override {
    windows.erase(label);
    return {};
  }
  Status end_web_process(const std::string&) override { return {}; }
  Status set_size(const std::string&, double, double) override { return {}; }
  Status center(const std::string&) override { return {}; }
  std::optional<Monitor> primary_monitor() override { return std::nullopt; }
  void emit(const std::string&, const Json&) override {}
  void exit(int) override {}
  std::string local_url(const std::string& path) const override { return "zavo://localhost/" + path; }
};

// An AutostartService that holds a single registered flag. calls lists each method in call order,
// including calls that failed, so tests can assert exactly which were made.
class FakeAutostart : public AutostartService {
 public:
  bool registered = false;
  std::optional<std::string> switch_error;    // enable and disable fail with it
  std::optional<std::string> question_error;  // is_enabled fails with it
  std::vector<std::string> calls;

  // The call is recorded before the error check, so a failing enable still appears in calls and
  // leaves registered unchanged.
  Status enable() override {
    calls.push_back("enable");
    if (switch_error) return err(*switch_error);
    registered = true;
    return {};
  }
  Status disable() override {
    calls.push_back("disable");
    if (switch_error) return err(*switch_error);
    registered = false;
    return {};
  }
  // Reports the flag without changing it.
  Result<bool> is_enabled() override {
    calls.push_back("is_enabled");
    if (question_error) return err(*question_error);
    return registered;
  }
};

}  // namespace zavo_test
