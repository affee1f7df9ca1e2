// A window shell for tests of the update flow: windows are only labels, and every emitted event is
// recorded (from any thread) with its payload as the shell would send it.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/window_shell.hpp"

namespace zavo_test {

using zavo_crm_lib::Json;
using zavo_crm_lib::Monitor;
using zavo_crm_lib::OrderedJson;
using zavo_crm_lib::Result;
using zavo_crm_lib::Status;
using zavo_crm_lib::WindowSpec;

// Windows exist only as labels in a set, and every create_window and destroy goes through open and
// close. Most other shell calls succeed without doing anything or give fixed answers.
class RecordingShell : public zavo_crm_lib::WindowShell {
 public:
  // Lets a test make a window appear without create_window. Opening a label twice leaves one
  // entry, because the set ignores duplicates.
  void open(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.insert(label);
  }
  // Closing a label that is not open does nothing.
  void close(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
  }
  // Returns a copy taken under the lock, so the caller can walk it while other threads keep
  // emitting.
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payloads of "update-status", in order.
  std::vector<Json> statuses() {
    std::vector<Json> out;
    // Takes no lock of its own because events() already locks mutex_. Locking here as well would
    // deadlock on the non-recursive mutex.
    for (auto& [name, payload] : events())
      if (name == "update-status") out.push_back(payload);
    return out;
  }
  // Every emitted payload as written for the page, in order.
  std::vector<std::string> payload_texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  // Both lists are cleared together so that entry i of each still describes the same emit. The set
  // of open windows is left as it is.
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
    texts_.clear();
  }

  // Only the spec's label is used, and the call always reports success.
  Status create_window(WindowSpec spec) override {
    open(spec.label);
    return {};
  }
  bool has_window(const std::string& label) override {
    std::lock_guard lock(mutex_);
    return windows_.count(label) > 0;
  }
  Status show(const std::string&) override { return {}; }
  Status hide(const std::string&) override { return {}; }
  Status focus(const std::string&) override { return {}; }
  Status unminimize(const std::string&) override { return {}; }
  Status maximize(const std::string&) override { return {}; }
  // Every window reports itself as visible and not fullscreen.
  Result<bool> is_visible(const std::string&) override { return true; }
  Result<bool> is_fullscreen(const std::string&) override { return false; }
  Status set_fullscreen(const std::string&, bool) override { return {}; }
  Status navigate(const std::string&, const std::string&) override { return {}; }
  // The URL is fixed and local, whatever the label.
  Result<std::string> current_url(const std::string&) override { return std::string("zavo://localhost/index.html"); }
  Status eval_script(const std::string&, const std::string&) override { return {}; }
  Status destroy(const std::string& label) override {
    close(label);
    return {};
  }
  Status end_web_process(const std::string&) override { return {}; }
  Status set_size(const std::string&, double, double) override { return {}; }
  Status center(const std::string&) override { return {}; }
  // Reports no monitor at all.
  std::optional<Monitor> primary_monitor() override { return std::nullopt; }
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload);
    // The text is the Json's own dump, so its member order is whatever that type produces.
    texts_.push_back(payload.dump());
  }
  // Keeps the payload as the page would receive it, members in their written order.
  void emit_ordered(const std::string& event, const OrderedJson& payload) override {
    std::lock_guard lock(mutex_);
    // events_ receives a plain Json parsed back from the text, so statuses() compares it like any
    // other payload. texts_ keeps the ordered text, which is what the member-order checks read.
    events_.emplace_back(event, Json::parse(payload.dump()));
    texts_.push_back(payload.dump());
  }
  // Does nothing, so a command that asks to exit leaves the test process running.
  void exit(int) override {}
  std::string local_url(const std::string& path) const override { return "zavo://localhost/" + path; }

 private:
  // This one mutex guards all three containers below.
  std::mutex mutex_;
  std::set<std::string> windows_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<std::string> texts_;
};

}  // namespace zavo_test
