#include "app/dispatcher.hpp"

#include <exception>
#include <memory>

#include "app/app.hpp"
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

bool invoke_handler(App& app, const CommandTable& table, Call call, Respond respond) {
  const auto* entry = table.find(call.name);
  if (!entry) return false;
  call.app = &app;
  if (entry->placement != Placement::Task) {
    Reply reply;
    try {
      reply = entry->sync(call);
    } catch (const std::exception& e) {
      reply = Reply::failure(e.what());
    } catch (...) {
      reply = Reply::failure("command failed");
    }
    respond(std::move(reply));
    return true;
  }
  auto shared_respond = std::make_shared<Respond>(std::move(respond));
  asio::co_spawn(app.runtime().executor(), entry->task(std::move(call)),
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
