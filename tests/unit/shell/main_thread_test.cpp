// A worker waiting for the main thread must never hold up the end of the program: once the event
// loop is over nothing runs what is queued for it, so every wait ends with its fallback.
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/main_thread.hpp"

namespace zavo_crm_lib::shell {
namespace {

using namespace std::chrono_literals;

// Defined first: the later tests close the main thread for the rest of the process.
TEST(MainThread, AWorkerGetsTheAnswerOfTheRunningLoop) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto answer = std::async(std::launch::async, [loop] {
    auto result = run_on_main([] { return on_main_thread() ? std::string("main") : std::string("worker"); },
                              std::string("fallback"));
    g_main_loop_quit(loop);
    return result;
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_EQ(answer.get(), "main");
}

TEST(MainThread, AfterTheLoopWaitingAndLaterCallsGetTheirFallback) {
  bool ran = false;
  auto waiting = std::async(std::launch::async, [&ran] { return run_on_main([&ran] { ran = true; return 1; }, -1); });
  // The loop has ended: nothing runs the queued call, and the worker waits.
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  close_main_thread();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), -1);

  auto later = std::async(std::launch::async, [&ran] { return run_on_main([&ran] { ran = true; return 2; }, -2); });
  ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(later.get(), -2);

  // What was queued before the end never runs, even if the loop is iterated once more.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zavo_crm_lib::shell
