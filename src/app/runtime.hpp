// The asynchronous runtime: worker threads for tasks (asynchronous commands, the receipt job, network
// output, the update task) and a separate blocking pool for calls that block (system printers, the
// adapter and neighbour listings). A blocking call never runs on a worker another task needs.
#pragma once

#include <asio.hpp>

#include "common/run_blocking.hpp"

namespace zavo_crm_lib {

class Runtime {
 public:
  explicit Runtime(std::size_t workers = 4, std::size_t blocking = 8) : workers_(workers), blocking_(blocking) {}
  ~Runtime() { stop(); }

  asio::any_io_executor executor() { return workers_.get_executor(); }
  asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }

  void stop() {
    workers_.stop();
    blocking_.stop();
    workers_.join();
    blocking_.join();
  }

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

}  // namespace zavo_crm_lib
