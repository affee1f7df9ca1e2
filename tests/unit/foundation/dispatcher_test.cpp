#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "unit/windows/fakes.hpp"

using namespace zavo_crm_lib;

namespace {

struct DispatchFixture : ::testing::Test {
  zavo_crm_lib::testing::FakeShell shell;
  Runtime runtime{2, 1};
  App app{shell, runtime};
  CommandTable table;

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

TEST_F(DispatchFixture, RunsEachPlacementAndTurnsEscapesIntoTexts) {
  table.add("inline_ok", Placement::Inline, [](Call& c) { return Reply::success(c.args["x"]); });
  table.add("sync_throws", Placement::Sync, [](Call&) -> Reply { throw std::runtime_error("boom"); });
  table.add_task("task_ok", [](Call c) -> asio::awaitable<Reply> {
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

TEST_F(DispatchFixture, NamesAreExactAndUnknownOnesAreNotHandled) {
  table.add("get_config", Placement::Inline, [](Call&) { return Reply::success(); });
  for (const char* name : {"", "GET_CONFIG", "get_config ", "get_confi", "get_config_"}) {
    bool handled = invoke_handler(app, table, Call{name}, [](Reply) { ADD_FAILURE() << "answered"; });
    EXPECT_FALSE(handled) << name;
  }
}
