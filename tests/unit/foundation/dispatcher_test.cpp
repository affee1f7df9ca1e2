/*
 * Checks invoke_handler, which finds a call by exact name in a CommandTable and runs its handler
 * by placement: inline, sync, or as an asio coroutine task. Each outcome, including a thrown
 * exception, reaches the caller as a Reply through the completion callback. An unknown name
 * returns false without any callback. An optional fourth argument posts work to the main thread.
 * When an inline call arrives as a large argument text, the text is parsed on another thread and
 * the body is then posted back through that poster.
 */
#include <gtest/gtest.h>

#include <future>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/call_limits.hpp"
#include "app/dispatcher.hpp"
#include "unit/windows/fakes.hpp"

using namespace zavo_crm_lib;

namespace {

// The fixture builds an App over a fake shell and a Runtime, with an empty CommandTable that each
// test fills.
struct DispatchFixture : ::testing::Test {
  zavo_crm_lib::testing::FakeShell shell;
  Runtime runtime{2, 1};
  App app{shell, runtime};
  CommandTable table;

  // A promise turns the callback into a reply the test can wait on, whichever thread answers.
  // Every call comes from the "main" label on the local origin.
  Reply call(const std::string& name, Json args = Json::object()) {
    std::promise<Reply> done;
    auto future = done.get_future();
    bool handled = invoke_handler(app, table, Call{name, std::move(args), Caller{"main", std::string("zavo://localhost/")}},
                                  [&](Reply r) { done.set_value(std::move(r)); });
    EXPECT_TRUE(handled) << name;
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }
};

}  // namespace

// An exception from a sync body or from inside a task becomes a failed Reply whose value is the
// exception's message. The successful task answers with the caller label carried by the call.
TEST_F(DispatchFixture, RunsEachPlacementAndTurnsEscapesIntoTexts) {
  table.add("inline_ok", Placement::Inline, [](Call& c) { return Reply::success(c.args["x"]); });
  table.add("sync_throws", Placement::Sync, [](Call&) -> Reply { throw std::runtime_error("boom"); });
  table.add_task("task_ok", [](Call c) -> asio::awaitable<Reply> {
    // Posting to its own executor makes the task truly suspend before replying, so the reply
    // arrives only after a resumption.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_return Reply::success(Json(c.caller.label));
  });
  table.add_task("task_throws", [](Call) -> asio::awaitable<Reply> {
    throw std::runtime_error("task failed");
    co_return Reply::success();
  });

  auto r = call("inline_ok", {{"x", 5}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, 5);
  r = call("sync_throws");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "boom");
  r = call("task_ok");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "main");
  r = call("task_throws");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "task failed");
}

// Matching is exact and case-sensitive. Empty, upper-case, trailing-space, truncated and extended
// names are all unhandled, and the callback must not run.
TEST_F(DispatchFixture, NamesAreExactAndUnknownOnesAreNotHandled) {
  table.add("get_config", Placement::Inline, [](Call&) { return Reply::success(); });
  for (const char* name : {"", "GET_CONFIG", "get_config ", "get_confi", "get_config_"}) {
    bool handled = invoke_handler(app, table, Call{name}, [](Reply) { ADD_FAILURE() << "answered"; });
    EXPECT_FALSE(handled) << name;
  }
}

// A 10-byte text is below kArgumentBytesReadOnMainThread, so the reply is ready on return and
// nothing is queued. At the threshold and at one million bytes the parse is deferred: no reply
// exists until the queued function runs, and the body still runs on the thread that called
// invoke_handler.
TEST_F(DispatchFixture, LargeInlineArgumentsAreReadOffTheMainThreadAndTheBodyRunsOnIt) {
  const auto caller_thread = std::this_thread::get_id();
  std::thread::id body_thread;
  table.add("inline_echo", Placement::Inline, [&](Call& c) {
    body_thread = std::this_thread::get_id();
    return Reply::success(Json(c.args["text"].get<std::string>().size()));
  });
  struct Case {
    std::size_t text_bytes;
    bool deferred;
  } cases[] = {{10, false}, {kArgumentBytesReadOnMainThread, true}, {1'000'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text_bytes);
    // The main thread's queue: what the dispatcher hands to it runs only when the test says so.
    std::mutex m;
    std::condition_variable queued;
    std::vector<std::function<void()>> main_queue;
    std::optional<Reply> reply;
    Call call{"inline_echo", Json::object(), Caller{"main", std::string("zavo://localhost/")}};
    // The call carries its arguments only as raw text, with args left empty, so the body sees
    // "text" only after the dispatcher parses args_text.
    call.args_text = Json{{"text", std::string(c.text_bytes, 'x')}}.dump();
    ASSERT_TRUE(invoke_handler(
        app, table, std::move(call), [&](Reply r) { reply = std::move(r); },
        [&](std::function<void()> fn) {
          std::lock_guard lock(m);
          main_queue.push_back(std::move(fn));
          queued.notify_all();
        }));
    if (!c.deferred) {
      ASSERT_TRUE(reply.has_value());
      EXPECT_TRUE(main_queue.empty());
    } else {
      EXPECT_FALSE(reply.has_value());
      std::unique_lock lock(m);
      // The parse happens on another thread, so the test waits for the queued function instead of
      // expecting it to be there already.
      ASSERT_TRUE(queued.wait_for(lock, std::chrono::seconds(10), [&] { return !main_queue.empty(); }));
      auto fn = std::move(main_queue.front());
      lock.unlock();
      // Running the queued function here, on the test thread that plays the main thread, is what
      // places the body on caller_thread.
      fn();
      ASSERT_TRUE(reply.has_value());
    }
    EXPECT_EQ(body_thread, caller_thread);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->value, c.text_bytes);
  }
}

// The args_text is a JSON string that never closes, so parsing fails. The failure still comes back
// as a Reply whose text starts with "invalid args for command `inline_ok`: ". This poster runs
// each function at once.
TEST_F(DispatchFixture, LargeInlineArgumentsThatDoNotParseFailOnTheMainThread) {
  table.add("inline_ok", Placement::Inline, [](Call&) { return Reply::success(); });
  std::promise<Reply> done;
  Call call{"inline_ok", Json::object(), Caller{"main", std::string("zavo://localhost/")}};
  call.args_text = "{\"text\":\"" + std::string(100'000, 'x');
  ASSERT_TRUE(invoke_handler(app, table, std::move(call), [&](Reply r) { done.set_value(std::move(r)); },
                             [](std::function<void()> fn) { fn(); }));
  auto reply = done.get_future().get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value.get<std::string>().rfind("invalid args for command `inline_ok`: ", 0), 0u);
}
