// Kill during saves: a child process runs the program's three record saves at once and without pause
// (settings save, print-journal insert, attempts record), reporting each save that returned success;
// the harness kills it with SIGKILL at a random moment, loads every file with the program's own
// loaders and checks that no file is torn or unreadable and that no entry reported saved is missing.
// Then the next child starts on the same files, as the program would after a crash.
//
//   bench_save_kills [--kills N] [--max-delay-ms M] [--seed S] [--dir PATH]
//
// Prints the figures and exits with 1 when any file was torn or any reported entry was lost.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "bench/faults/child_process.hpp"
#include "common/json_read.hpp"
#include "common/logging.hpp"
#include "common/poison_mutex.hpp"
#include "config/config_json.hpp"
#include "config/settings_file.hpp"
#include "records/attempts.hpp"
#include "records/clock.hpp"
#include "records/file_io.hpp"
#include "records/print_journal.hpp"

namespace fs = std::filesystem;
using namespace zavo_crm_lib;
using zavo_faults::ChildProcess;
using zavo_faults::report_line;

namespace {

constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kJournalFile = "print-journal.json";
constexpr const char* kAttemptsFile = "auto-print-attempts.json";

// Counts the warn records of the attempts store ("auto-print journal not saved: ..."), the only way
// record_attempt tells that its save failed.
class WarningCounter : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::size_t count() {
    std::lock_guard lock(this->mutex_);
    return count_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (msg.level >= spdlog::level::warn) ++count_;
  }
  void flush_() override {}

 private:
  std::size_t count_ = 0;
};

// The child: loads the three files as the program does at start, then saves without pause on three
// threads until it is killed. Values are unique per run and grow from run to run.
int run_saver(const fs::path& dir, std::uint64_t run) {
  auto warnings = std::make_shared<WarningCounter>();
  set_log_sinks({warnings});

  const fs::path settings_path = dir / kSettingsFile;
  const Config loaded = load_config(settings_path, std::nullopt);
  PrintJournal journal = load_journal(dir / kJournalFile);
  PoisonMutex<AttemptLog> attempts(load_attempts(dir / kAttemptsFile));
  report_line("ready");

  std::thread settings([&] {
    for (std::uint64_t i = 1;; ++i) {
      Config c = loaded;
      c.auto_print_since = run * 1'000'000 + i;
      c.locale = i % 2 ? "en" : "am";  // the file's length changes from save to save
      if (save_config(c, settings_path).ok()) report_line("S " + std::to_string(c.auto_print_since));
    }
  });
  std::thread journal_writer([&] {
    for (std::uint64_t i = 1;; ++i) {
      const std::string key = "j" + std::to_string(run) + "-" + std::to_string(i);
      const std::uint64_t now = now_ms();
      if (journal_insert(journal, key, now).ok()) report_line("J " + key + " " + std::to_string(now));
    }
  });
  std::thread attempts_writer([&] {
    for (std::uint64_t i = 1;; ++i) {
      const std::string key = "a" + std::to_string(run) + "-" + std::to_string(i);
      const std::size_t before = warnings->count();
      record_auto_print_attempt(attempts, key, "#" + std::to_string(i % 1000), AttemptReason::Printed, "");
      if (warnings->count() == before) report_line("A " + key);
    }
  });
  settings.join();  // never returns: the harness kills the process
  return 0;
}

struct Figures {
  std::size_t kills = 0;
  std::size_t kills_mid_save = 0;  // a temporary file was left behind: the kill came inside a save
  std::size_t torn = 0;            // a file that did not load whole
  std::size_t lost_loads = 0;                    // loads of a file that missed an entry reported saved
  std::set<std::string> lost;                    // the distinct entries missed ("file: entry")
  std::map<std::string, std::size_t> torn_by_file, lost_by_file;
  std::size_t settings_saves = 0, journal_saves = 0, attempt_saves = 0;
  std::vector<std::string> notes;  // the first few faults, for the report
};

void note(Figures& f, const std::string& text) {
  if (f.notes.size() < 20) f.notes.push_back(text);
}

// What the children reported saved, over all runs.
struct Reported {
  std::optional<std::uint64_t> settings;  // the last settings value reported saved
  std::vector<std::pair<std::string, std::uint64_t>> journal;  // key and time, in the order of the saves
  std::vector<std::string> attempts;                             // keys, in the order of the saves
  std::set<std::string> attempt_keys;
};

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Loads the three files with the program's loaders and compares them with what was reported.
void check_files(const fs::path& dir, std::uint64_t run, Reported& reported, Figures& f) {
  const std::string at = "kill " + std::to_string(run) + ": ";
  auto tear = [&](const char* file, const std::string& why) {
    ++f.torn;
    ++f.torn_by_file[file];
    note(f, at + file + " " + why);
  };
  auto lose = [&](const char* file, const std::vector<std::string>& entries, const std::string& why) {
    if (entries.empty()) return;
    ++f.lost_loads;
    ++f.lost_by_file[file];
    for (const auto& e : entries) f.lost.insert(std::string(file) + ": " + e);
    note(f, at + file + " " + why);
  };

  // settings.json: parses, is in its clean form, and holds the last value reported saved or the
  // one after it (a save that completed just before the kill, unreported).
  const fs::path settings_path = dir / kSettingsFile;
  if (file_exists(settings_path)) {
    auto bytes = read_file_bytes(settings_path);
    auto parsed = bytes.ok() ? parse_json(*bytes) : Result<Json>(err(bytes.error()));
    if (!parsed.ok()) {
      tear(kSettingsFile, "does not parse: " + parsed.error());
    } else if (config_to_json_value(read_config_tolerantly(*parsed)) != *parsed) {
      tear(kSettingsFile, "is not in its clean form");
    }
    const Config c = load_config(settings_path, std::nullopt);
    if (reported.settings && c.auto_print_since < *reported.settings)
      lose(kSettingsFile, {std::to_string(*reported.settings)},
           "holds " + std::to_string(c.auto_print_since) + ", reported saved " + std::to_string(*reported.settings));
  } else if (reported.settings) {
    lose(kSettingsFile, {std::to_string(*reported.settings)}, "is missing after a reported save");
  }

  // print-journal.json: one JSON object; every key reported saved is there unless the 5,000-entry
  // limit pruned it (its time is older than every time the journal kept).
  const fs::path journal_path = dir / kJournalFile;
  if (file_exists(journal_path)) {
    auto bytes = read_file_bytes(journal_path);
    auto parsed = bytes.ok() ? parse_json(*bytes) : Result<Json>(err(bytes.error()));
    if (!parsed.ok() || !parsed->is_object()) tear(kJournalFile, "does not parse as one object");
  }
  const PrintJournal journal = load_journal(journal_path);
  std::uint64_t oldest_kept = 0;
  if (journal.entries.size() >= kJournalMaxEntries) {
    oldest_kept = std::numeric_limits<std::uint64_t>::max();
    for (const auto& [key, time] : journal.entries) oldest_kept = std::min(oldest_kept, time);
  }
  std::vector<std::string> missing;
  for (auto it = reported.journal.rbegin(); it != reported.journal.rend() && it->second >= oldest_kept; ++it) {
    if (!journal_contains(journal, it->first)) missing.push_back(it->first);
  }
  lose(kJournalFile, missing,
       std::to_string(missing.size()) + " reported keys missing, newest " + (missing.empty() ? "" : missing.front()));

  // auto-print-attempts.json: one array that loads whole; the newest 29 reported attempts are its
  // entries in order, after at most one newer attempt that was saved but not yet reported.
  const fs::path attempts_path = dir / kAttemptsFile;
  const AttemptLog log = load_attempts(attempts_path);
  if (file_exists(attempts_path)) {
    auto bytes = read_file_bytes(attempts_path);
    auto parsed = bytes.ok() ? parse_json(*bytes) : Result<Json>(err(bytes.error()));
    if (!parsed.ok() || !parsed->is_array()) {
      tear(kAttemptsFile, "does not parse as one array");
    } else if (log.entries.size() != std::min<std::size_t>(parsed->size(), kMaxAttempts)) {
      tear(kAttemptsFile, "has elements the loader refuses");
    }
  }
  // An attempt saved just before the kill and not yet reported is the newest entry: from now on it
  // counts as saved.
  if (!log.entries.empty() && !reported.attempt_keys.contains(log.entries.front().key)) {
    reported.attempts.push_back(log.entries.front().key);
    reported.attempt_keys.insert(log.entries.front().key);
  }
  const std::size_t expect = std::min<std::size_t>(reported.attempts.size(), kMaxAttempts);
  std::vector<std::string> absent;
  for (std::size_t j = 0; j < expect; ++j) {
    const std::string& key = reported.attempts[reported.attempts.size() - 1 - j];
    if (j >= log.entries.size() || log.entries[j].key != key) absent.push_back(key);
  }
  lose(kAttemptsFile, absent, std::to_string(absent.size()) + " of the newest saved attempts missing or out of order");

  for (const char* tmp : {"settings.tmp", "print-journal.tmp", "auto-print-attempts.tmp"}) {
    if (file_exists(dir / tmp)) {
      ++f.kills_mid_save;
      break;
    }
  }
}

struct Options {
  std::size_t kills = 1000;
  int max_delay_ms = 40;
  std::uint64_t seed = 17;
  fs::path dir;
};

int run_harness(const Options& o) {
  fs::path dir = o.dir;
  bool made_dir = false;
  if (dir.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "zavo-save-kills-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return 2;
    }
    dir = tmpl;
    made_dir = true;
  }
  fs::create_directories(dir);
  set_log_sinks({});  // the harness's own loads log nothing worth seeing

  const std::string self = zavo_faults::own_program_path();
  std::mt19937_64 rng(o.seed);
  std::uniform_int_distribution<int> delay_us(0, o.max_delay_ms * 1000);
  Figures f;
  Reported reported;
  const auto started = std::chrono::steady_clock::now();

  for (std::size_t k = 1; k <= o.kills; ++k) {
    ChildProcess child(self, {"--saver", dir.string(), std::to_string(k)}, "/dev/null");
    auto take = [&](const std::vector<std::string>& lines, bool* ready) {
      for (const auto& line : lines) {
        if (line == "ready") {
          if (ready) *ready = true;
        } else if (line.rfind("S ", 0) == 0) {
          reported.settings = std::stoull(line.substr(2));
          ++f.settings_saves;
        } else if (line.rfind("J ", 0) == 0) {
          const auto blank = line.find(' ', 2);
          reported.journal.emplace_back(line.substr(2, blank - 2), std::stoull(line.substr(blank + 1)));
          ++f.journal_saves;
        } else if (line.rfind("A ", 0) == 0) {
          reported.attempts.push_back(line.substr(2));
          reported.attempt_keys.insert(line.substr(2));
          ++f.attempt_saves;
        }
      }
    };
    bool ready = false, ended = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready && !ended && std::chrono::steady_clock::now() < give_up) take(child.read_lines(100, &ended), &ready);
    if (!ready) {
      std::fprintf(stderr, "the saver did not start (run %zu)\n", k);
      return 2;
    }
    // The kill lands at a random moment of the saves.
    const auto kill_at = std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us(rng));
    while (!ended) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      take(child.read_lines(static_cast<int>(left.count()), &ended), nullptr);
    }
    child.kill();
    ended = false;
    while (!ended) take(child.read_lines(1000, &ended), nullptr);
    ++f.kills;
    check_files(dir, k, reported, f);
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("kill during saves: %zu kills in %.1f s (random moment up to %d ms after start, seed %llu)\n", f.kills,
              seconds, o.max_delay_ms, static_cast<unsigned long long>(o.seed));
  std::printf("  saves reported: settings %zu, journal %zu, attempts %zu\n", f.settings_saves, f.journal_saves,
              f.attempt_saves);
  std::printf("  kills that landed inside a save (temporary file left): %zu\n", f.kills_mid_save);
  std::printf("  torn or unreadable files: %zu", f.torn);
  for (const auto& [file, n] : f.torn_by_file) std::printf(" (%s %zu)", file.c_str(), n);
  std::printf("\n  entries reported saved and lost: %zu, in %zu loads", f.lost.size(), f.lost_loads);
  for (const auto& [file, n] : f.lost_by_file) std::printf(" (%s %zu)", file.c_str(), n);
  std::printf("\n");
  for (const auto& n : f.notes) std::printf("  %s\n", n.c_str());
  if (made_dir) fs::remove_all(dir);
  return f.torn == 0 && f.lost.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--saver") return run_saver(args[1], std::stoull(args[2]));
  Options o;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--kills") o.kills = std::stoul(args[i + 1]);
    else if (args[i] == "--max-delay-ms") o.max_delay_ms = std::stoi(args[i + 1]);
    else if (args[i] == "--seed") o.seed = std::stoull(args[i + 1]);
    else if (args[i] == "--dir") o.dir = args[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--kills N] [--max-delay-ms M] [--seed S] [--dir PATH]\n", argv[0]);
      return 2;
    }
  }
  if (args.size() % 2 != 0) {
    std::fprintf(stderr, "usage: %s [--kills N] [--max-delay-ms M] [--seed S] [--dir PATH]\n", argv[0]);
    return 2;
  }
  return run_harness(o);
}
