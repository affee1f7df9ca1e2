#include "updater/child_processes.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zavo_crm_lib {
namespace {

// Children that wait until the test closes their pipe, made by the main thread, by a thread that
// is still running and by a thread that has ended (its children then belong to another thread of the
// process, as the web engine's children do after an update's exec).
class ChildrenFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(pipe_), 0); }

  void TearDown() override {
    if (pipe_[1] >= 0) ::close(pipe_[1]);
    for (pid_t child : made_) ::waitpid(child, nullptr, 0);
    if (pipe_[0] >= 0) ::close(pipe_[0]);
  }

  pid_t make_child() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_[1]);
      char c;
      (void)!::read(pipe_[0], &c, 1);  // returns once the test closes the pipe
      ::_exit(0);
    }
    if (pid > 0) made_.push_back(pid);
    return pid;
  }

  std::vector<pid_t> made_sorted() const {
    auto sorted = made_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  int pipe_[2] = {-1, -1};
  std::vector<pid_t> made_;
};

bool holds_all(const std::vector<pid_t>& listed, const std::vector<pid_t>& wanted) {
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](pid_t p) { return std::find(listed.begin(), listed.end(), p) != listed.end(); });
}

TEST_F(ChildrenFixture, ListsTheChildrenOfEveryThreadAndOfEndedThreads) {
  ASSERT_GT(make_child(), 0);
  std::thread ended([this] { make_child(); });
  ended.join();
  pid_t from_running = -1;
  bool made = false, release = false;
  std::mutex m;
  std::condition_variable cv;
  std::thread running([&] {
    std::unique_lock lock(m);
    from_running = make_child();
    made = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return made; });
  }
  ASSERT_GT(from_running, 0);
  ASSERT_EQ(made_.size(), 3u);

  const auto listed = child_processes();
  EXPECT_TRUE(holds_all(listed, made_sorted()));
  EXPECT_EQ(listed, child_processes_by_scan());
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));

  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  running.join();
}

TEST_F(ChildrenFixture, CollectedChildrenAreNoLongerListed) {
  ASSERT_GT(make_child(), 0);
  ASSERT_GT(make_child(), 0);
  ASSERT_TRUE(holds_all(child_processes(), made_sorted()));
  ::close(pipe_[1]);
  pipe_[1] = -1;
  for (pid_t child : made_) ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const auto listed = child_processes();
  for (pid_t child : made_) EXPECT_EQ(std::find(listed.begin(), listed.end(), child), listed.end());
  made_.clear();
}

}  // namespace
}  // namespace zavo_crm_lib
