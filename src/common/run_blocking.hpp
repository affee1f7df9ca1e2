// Runs a blocking call on the blocking pool from a coroutine and resumes the coroutine on its own
// executor with the call's result. Used by the application's commands and by the network scan.
#pragma once

#include <asio.hpp>
#include <memory>
#include <type_traits>
#include <utility>

namespace zavo_crm_lib {

namespace detail {
template <class F>
auto run_blocking_shared(asio::any_io_executor blocking, std::shared_ptr<F> fn)
    -> asio::awaitable<std::invoke_result_t<F>> {
  auto home = co_await asio::this_coro::executor;
  co_await asio::post(blocking, asio::use_awaitable);
  auto result = (*fn)();
  co_await asio::post(home, asio::use_awaitable);
  co_return result;
}
}  // namespace detail

// Runs `fn` on the blocking pool and resumes the awaiting coroutine with its result on the
// awaiting coroutine's executor.
// g++ 12 may destroy a temporary of a co_await expression twice (a lambda written inside the
// co_await, say). This wrapper is no coroutine: it moves the function object into a shared pointer
// at once, so the caller's temporary is left empty and a second destruction frees nothing.
template <class F>
auto run_blocking(asio::any_io_executor blocking, F&& fn) -> asio::awaitable<std::invoke_result_t<std::decay_t<F>>> {
  using Fn = std::decay_t<F>;
  return detail::run_blocking_shared(std::move(blocking), std::make_shared<Fn>(std::forward<F>(fn)));
}

}  // namespace zavo_crm_lib
