#include "app/dispatcher.hpp"

#include <exception>
#include <memory>

#include "app/app.hpp"
#include "app/call_limits.hpp"
#include "common/json_read.hpp"
#include "common/logging.hpp"

namespace zavo_crm_lib {

void CommandTable::add(std::string name, Placement placement, SyncBody body) {
  entries_[std::move(name)] = Entry{placement, std::move(body), {}};
}

void CommandTable::add_task(std::string name, TaskBody body) {
  entries_[std::move(name)] = Entry{Placement::Task, {}, std::move(body)};
}

const CommandTable::Entry* CommandTable::find(const std::string& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

namespace {

// Reads the arguments the shell handed over as text.
Status read_args(Call& call) {
  if (call.args_text.empty()) return {};
  auto parsed = parse_json(call.args_text, 256);
  call.args_text = std::string();
  if (!parsed.ok()) return err("invalid args for command `" + call.name + "`: " + parsed.error());
  call.args = std::move(parsed.value());
  return {};
}

// The body is held by this frame while its task runs: the table that handed it over may be gone.
asio::awaitable<Reply> run_task(TaskBody body, Call call) {
  if (auto read = read_args(call); !read.ok()) co_return Reply::failure(read.error());
  auto task = body(std::move(call));
  co_return co_await std::move(task);
}

// Runs an inline or sync body on arguments already read (`read` holds the reader's refusal, if any).
Reply run_sync(const SyncBody& body, Call& call, const Status& read) {
  if (!read.ok()) return Reply::failure(read.error());
  try {
    return body(call);
  } catch (const std::exception& e) {
    return Reply::failure(e.what());
  } catch (...) {
    return Reply::failure("command failed");
  }
}

}  // namespace

bool invoke_handler(App& app, const CommandTable& table, Call call, Respond respond, ToMainThread to_main) {
  const auto* entry = table.find(call.name);
  if (!entry) return false;
  call.app = &app;
  if (entry->placement != Placement::Task) {
    if (to_main && call.args_text.size() > kArgumentBytesReadOnMainThread) {
      // Reading megabytes of JSON would hold the main thread up: a worker reads them, the body
      // still runs on the main thread.
      auto held = std::make_shared<Call>(std::move(call));
      asio::post(app.runtime().executor(), [body = entry->sync, held, respond = std::move(respond),
                                            to_main = std::move(to_main)]() mutable {
        auto read = std::make_shared<Status>(read_args(*held));
        to_main([body = std::move(body), held, read, respond = std::move(respond)] {
          respond(run_sync(body, *held, *read));
        });
      });
      return true;
    }
    auto read = read_args(call);
    respond(run_sync(entry->sync, call, read));
    return true;
  }
  auto shared_respond = std::make_shared<Respond>(std::move(respond));
  asio::co_spawn(app.runtime().executor(), run_task(entry->task, std::move(call)),
                 [shared_respond](std::exception_ptr ex, Reply reply) {
                   if (ex) {
                     try {
                       std::rethrow_exception(ex);
                     } catch (const std::exception& e) {
                       reply = Reply::failure(e.what());
                     } catch (...) {
                       reply = Reply::failure("command failed");
                     }
                   }
                   (*shared_respond)(std::move(reply));
                 });
  return true;
}

}  // namespace zavo_crm_lib
