// One page-to-native command call, its reply, and the argument decoding that every command uses.
#pragma once

#include <asio.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_read.hpp"
#include "common/result.hpp"

namespace zavo_crm_lib {

class App;

// The calling window, as the shell saw it when the call arrived (never taken from the page).
struct Caller {
  std::string label;
  Result<std::string> url = err("the window's URL is unknown");
};

// A command answers with a JSON value, or fails with an error text (sent to the page as a string).
struct Reply {
  bool ok = true;
  Json value;
  // The value's JSON text in the member order of its record, for replies whose member order is part
  // of their form (`value` keeps no order); empty: the shell writes `value` itself.
  std::string ordered_text;

  static Reply success(Json v = nullptr) { return Reply{true, std::move(v), {}}; }
  static Reply success_ordered(const OrderedJson& v) {
    std::string text = v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    Json value = Json::parse(text);
    return Reply{true, std::move(value), std::move(text)};
  }
  static Reply failure(std::string text) { return Reply{false, Json(std::move(text)), {}}; }
  template <class T>
  static Reply from(const Result<T>& r) {
    return r.ok() ? success(Json(r.value())) : failure(r.error());
  }
  static Reply from(const Status& s) { return s.ok() ? success() : failure(s.error()); }
  const std::string error_text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

struct Call {
  std::string name;
  Json args = Json::object();
  Caller caller;
  App* app = nullptr;
  // The arguments as JSON text when the shell hands them over unread; the dispatcher reads them
  // into `args` before the body runs (for a task command on a worker, so that a large payload such
  // as a receipt's pixels never holds up the main thread).
  std::string args_text;
};

// Where a command runs: inside the dispatcher on the main thread (inline), through its own function
// on the main thread (sync), or as a task of the asynchronous runtime (task).
enum class Placement { Inline, Sync, Task };

using SyncBody = std::function<Reply(Call&)>;
using TaskBody = std::function<asio::awaitable<Reply>(Call)>;

// Argument decoding with the shell's texts:
//   "command <name> missing required key <key>"
//   "invalid args `<key>` for command `<name>`: <reader's text>"
template <class T, class Reader>
Result<T> arg_required(const Call& call, std::string_view key, Reader reader) {
  auto it = call.args.is_object() ? call.args.find(std::string(key)) : call.args.end();
  if (!call.args.is_object() || it == call.args.end())
    return err("command " + call.name + " missing required key " + std::string(key));
  Result<T> r = reader(*it);
  if (!r.ok()) return err("invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + r.error());
  return r;
}

// An optional argument: a missing key or null is absent.
template <class T, class Reader>
Result<std::optional<T>> arg_optional(const Call& call, std::string_view key, Reader reader) {
  if (!call.args.is_object()) return std::optional<T>();
  auto it = call.args.find(std::string(key));
  if (it == call.args.end() || it->is_null()) return std::optional<T>();
  Result<T> r = reader(*it);
  if (!r.ok()) return err("invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + r.error());
  return std::optional<T>(std::move(r.value()));
}

}  // namespace zavo_crm_lib
