/*
 * Tests the printer lock helpers. printer_key builds a text key for each target. printer_lock
 * hands out one shared AsyncLock per key from the map in AppState. lock_or_printer_busy turns a
 * poisoned lock into the error "Printer busy". remember_last_printer keeps the last key in memory
 * and in a file beside the settings. Poisoning is staged by throwing while a guard is held, and
 * the tests then expect the helpers to refuse. The LastPrinter fixture sends log output into a
 * string so tests can check what was, or was not, logged.
 */
#include "app/printer_locks.hpp"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/logging.hpp"

namespace zavo_crm_lib {
namespace {

namespace fs = std::filesystem;

// Builds a target with only host and port set; the name keeps its default.
PrintTarget network(std::string host, std::uint16_t port) {
  PrintTarget t;
  t.host = std::move(host);
  t.port = port;
  return t;
}
// Builds a target with only the name set; host and port keep their defaults.
PrintTarget system_printer(std::string name) {
  PrintTarget t;
  t.name = std::move(name);
  return t;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes the guard, throws while holding it and swallows the exception, so the guard is released
// during unwinding. The auto parameter lets one helper serve any mutex type with a lock() member.
void poison(auto& mutex) {
  try {
    auto g = mutex.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(PrinterKey, NamesNetworkAndSystemPrintersAsStored) {
  struct Case {
    PrintTarget target;
    std::string key;
  };
  PrintTarget both = network("10.0.0.5", 9100);
  both.name = "Ignored";
  // Keys keep a system name exactly, outer blanks included, so a trimmed name would be a different
  // key. The port is part of a network key. A target with both host and name is keyed by its host.
  const Case cases[] = {{network("192.168.1.50", 9100), "tcp:192.168.1.50:9100"},
                        {network("192.168.1.50", 9101), "tcp:192.168.1.50:9101"},
                        {system_printer(" Receipt 80 "), "system: Receipt 80 "},
                        {system_printer("Kassa"), "system:Kassa"},
                        {both, "tcp:10.0.0.5:9100"}};
  for (const auto& c : cases) EXPECT_EQ(printer_key(c.target), c.key);
}

TEST(PrinterLocks, OneLockPerKeyKeptForTheWholeRun) {
  AppState state;
  auto a1 = printer_lock(state, network("192.168.1.50", 9100));
  auto a2 = printer_lock(state, network("192.168.1.50", 9100));
  auto b = printer_lock(state, network("192.168.1.50", 9101));
  // A system printer whose name looks like the network address must not share that printer's lock,
  // which the tcp: and system: prefixes keep apart.
  auto c = printer_lock(state, system_printer("192.168.1.50"));
  ASSERT_TRUE(a1.ok() && a2.ok() && b.ok() && c.ok());
  EXPECT_EQ(a1->get(), a2->get());
  EXPECT_NE(a1->get(), b->get());
  EXPECT_NE(a1->get(), c->get());

  // The same printer waits, another does not.
  auto held = (*a1)->try_lock();
  ASSERT_TRUE(held);
  // a2 is the very same lock, so it refuses while held. b differs only by port and is still free.
  EXPECT_FALSE((*a2)->try_lock());
  EXPECT_TRUE((*b)->try_lock());

  // Dropping every reference outside the map keeps the lock (and its holder) in place.
  std::weak_ptr<AsyncLock> weak = *a1;
  // Replacing the results with errors drops the test's shared_ptr copies. The weak pointer stays
  // alive only because the map in AppState still owns the lock.
  a1 = err("dropped");
  a2 = err("dropped");
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(printer_lock(state, network("192.168.1.50", 9100))->get(), weak.lock().get());
  // Three keys were made: two network ports and one system printer. Asking again for a known key
  // added no entry.
  EXPECT_EQ(state.printer_locks.lock()->size(), 3u);
}

TEST(PrinterLocks, PoisonedMapIsPrinterBusy) {
  AppState state;
  poison(state.printer_locks);
  auto r = printer_lock(state, network("192.168.1.50", 9100));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Printer busy");
}

TEST(LockOrPrinterBusy, PassesAHealthyGuardAndReleasesAPoisonedLock) {
  PoisonMutex<int> m(5);
  {
    auto g = lock_or_printer_busy(m);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(**g, 5);
  }
  poison(m);
  auto r = lock_or_printer_busy(m);
  ASSERT_FALSE(r.ok());
  // The same text printer_lock returns for a poisoned map, so both paths report a poisoned lock
  // alike.
  EXPECT_EQ(r.error(), "Printer busy");
  // The refused lock was released: taking it again on this thread must not block.
  EXPECT_EQ(*m.lock(), 5);
}

class LastPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name holds the process id and the test name, so parallel runs and separate
    // tests do not share files. It is wiped first in case an earlier run left it behind.
    dir_ = fs::temp_directory_path() / ("zavo-last-printer-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only the settings path is set; the last-printer file is expected in the same folder, as
    // file() shows.
    state_.settings_path = dir_ / "settings.json";
    // The pattern prints logger name, level and message, which the failed-write test matches
    // character for character.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    sink->set_pattern("[%n][%l] %v");
    set_log_sinks({sink});
  }
  void TearDown() override {
    // Puts a stdout sink back before log_ is destroyed with the fixture, so later logging does not
    // write into a dead stream.
    set_log_sinks({std::make_shared<spdlog::sinks::stdout_sink_mt>()});
    fs::remove_all(dir_);
  }
  fs::path file() const { return dir_ / "last-printer"; }

  fs::path dir_;
  AppState state_;
  std::ostringstream log_;
};

TEST_F(LastPrinter, WritesTheKeyOnlyWhenItChanges) {
  remember_last_printer(state_, network("192.168.1.50", 9100));
  EXPECT_EQ(read_all(file()), "tcp:192.168.1.50:9100");
  EXPECT_EQ(*state_.last_printer.lock(), "tcp:192.168.1.50:9100");

  // The same printer again: the file is not written (a removed file stays removed).
  fs::remove(file());
  remember_last_printer(state_, network("192.168.1.50", 9100));
  EXPECT_FALSE(fs::exists(file()));

  // Another printer rewrites the whole file, with no line end.
  std::ofstream(file()) << "tcp:192.168.1.50:9100 and some longer old content\n";
  // The old content is longer than the new key, so a write that did not truncate the file would
  // leave text behind.
  remember_last_printer(state_, system_printer("Kitchen"));
  EXPECT_EQ(read_all(file()), "system:Kitchen");
  EXPECT_EQ(log_.str(), "");
}

TEST_F(LastPrinter, AFailedWriteIsLoggedAndTheKeyIsStillKept) {
  // The parent folder is never created, so the last-printer file cannot be opened, while the key
  // in memory is still updated.
  state_.settings_path = dir_ / "missing-folder" / "settings.json";
  remember_last_printer(state_, network("10.0.0.7", 9100));
  EXPECT_EQ(*state_.last_printer.lock(), "tcp:10.0.0.7:9100");
  EXPECT_NE(log_.str().find("[zavo_crm_lib][warning] last printer not saved: No such file or directory (os error 2)"),
            std::string::npos)
      << log_.str();

  // Printing again on the same printer does not retry the write.
  log_.str("");
  // The key in memory already equals this target's key, so the call returns before touching the
  // file, and nothing is logged.
  remember_last_printer(state_, network("10.0.0.7", 9100));
  EXPECT_EQ(log_.str(), "");
}

TEST_F(LastPrinter, PoisonedLockDoesNothing) {
  poison(state_.last_printer);
  remember_last_printer(state_, network("10.0.0.7", 9100));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(log_.str(), "");
  // With the lock poisoned the call changes nothing: no file is written, nothing is logged, and
  // the stored key stays the empty default.
  EXPECT_EQ(*state_.last_printer.lock(), "");
}

}  // namespace
}  // namespace zavo_crm_lib
