#include "app/dispatcher.hpp"

#include <exception>
#include <memory>

#include "app/app.hpp"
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

}  // namespace

bool invoke_handler(App& app, const CommandTable& table, Call call, Respond respond) {
  const auto* entry = table.find(call.name);
  if (!entry) return false;
  call.app = &app;
  if (entry->placement != Placement::Task) {
    Reply reply;
    try {
      if (auto read = read_args(call); !read.ok()) reply = Reply::failure(read.error());
      else reply = entry->sync(call);
    } catch (const std::exception& e) {
      reply = Reply::failure(e.what());
    } catch (...) {
      reply = Reply::failure("command failed");
    }
    respond(std::move(reply));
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
