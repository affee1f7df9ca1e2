// Runs a coroutine on an executor and waits for its result on the calling thread (tests only).
#pragma once

#include <asio.hpp>
#include <exception>
#include <future>
#include <optional>

namespace zavo_crm_lib::testing {

template <class T, class Executor>
T run_coroutine(const Executor& ex, asio::awaitable<T> task) {
  std::promise<T> done;
  auto result = done.get_future();
  asio::co_spawn(
      ex,
      [&done, t = std::move(task)]() mutable -> asio::awaitable<void> {
        try {
          done.set_value(co_await std::move(t));
        } catch (...) {
          done.set_exception(std::current_exception());
        }
      },
      asio::detached);
  return result.get();
}

}  // namespace zavo_crm_lib::testing
