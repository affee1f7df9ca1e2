// At most once under load: the program's receipt road (the till, a process of its own) prints keyed
// auto-print jobs to two fake network printers while the tool sends every key one to three times at
// overlapping moments, as a CRM page may, and kills the till with SIGKILL at random moments and starts
// it again on the same data folder. At the end each key's prints (read back from the printers' bytes)
// are compared with the replies the page got.
//
//   bench_at_most_once [--keys N] [--window K] [--spread-ms S] [--kill-every-ms MIN:MAX] [--kills N]
//                      [--rows R] [--resend] [--around-completion] [--hold-ms H] [--seed S] [--dir PATH]
//
// --around-completion sends each key's further copies around the moment its first job completes
// instead of within --spread-ms of the first: the tool learns how long a job takes from request to
// reply (its print, then its journal insert, then the key leaving the keys in flight) and sends four
// more copies spread from 60 % to 110 % of that time after the first, so that copies arrive just
// before the first job's journal insert, while it saves the journal, and after it. --hold-ms H holds
// every job for a random 0 to H ms between its first look into the print journal and putting its key
// in flight, as a loaded till may hold a thread there at any moment: a copy that looked before the
// first job's insert then puts its key in flight after that job has left, exactly the moment at which
// a job must look into the journal again.
//
// Needs root: the printers live on private addresses in a network namespace the tool makes for itself.
// Exits with 1 when a key printed twice within one run of the till, or a key reported printed never
// arrived.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/faults/child_process.hpp"
#include "bench/faults/keyed_printer.hpp"
#include "bench/faults/till.hpp"
#include "common/logging.hpp"
#include "config/settings_file.hpp"
#include "records/clock.hpp"
#include "records/print_journal.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zavo_crm_lib;
using zavo_faults::ChildProcess;
using zavo_faults::KeyedPrinter;

namespace {

constexpr const char* kReceiptHost = "10.77.0.1";
constexpr const char* kKitchenHost = "10.77.0.2";
constexpr std::uint16_t kPrinterPort = 9100;

struct Options {
  std::size_t keys = 10000;
  std::size_t window = 8;  // keys being sent at once (each takes one place in the 12-job queue)
  int spread_ms = 80;      // a key's copies are sent within this long of its first
  int kill_min_ms = 1000, kill_max_ms = 4000;
  std::size_t max_kills = std::numeric_limits<std::size_t>::max();
  std::uint64_t rows = 200;
  bool resend = false;  // after a restart, send again every key that got no answer at all
  bool around_completion = false;
  int hold_ms = 0;
  std::uint64_t seed = 14;
  fs::path dir;
};

struct KeyState {
  std::string key, kind;
  std::vector<Clock::time_point> due;  // copies not sent yet, in time order
  int outstanding = 0;                 // sent to the running till, not answered
  int printed = 0, skipped = 0, errors = 0, cut = 0, resends = 0;
  std::set<int> tills;  // the runs of the till that got its requests
  std::map<std::string, int> error_texts;

  bool answered() const { return printed + skipped + errors > 0; }
};

struct Request {
  std::size_t key;
  int till;
  Clock::time_point sent;
  bool first = false;  // the key's first request
};

// A network namespace of the tool's own, with the printers' private addresses on its loopback.
bool enter_private_network(std::string& why) {
  if (::geteuid() != 0) {
    why = "needs root (a network namespace for the printers' private addresses)";
    return false;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    why = "unshare(CLONE_NEWNET) failed";
    return false;
  }
  const std::string setup = std::string("ip link set lo up && ip addr add ") + kReceiptHost +
                            "/32 dev lo && ip addr add " + kKitchenHost + "/32 dev lo";
  if (std::system((setup + " >/dev/null 2>&1").c_str()) != 0) {
    why = "the loopback device could not be set up";
    return false;
  }
  return true;
}

// Receipt printer and kitchen printer on the two fake printers, both auto-print switches on.
Status write_settings(const fs::path& dir) {
  Config c;
  c.printer_host = kReceiptHost;
  c.printer_port = kPrinterPort;
  c.kitchen.enabled = true;
  c.kitchen.printer_host = kKitchenHost;
  c.kitchen.printer_port = kPrinterPort;
  c.auto_print = true;
  c.auto_print_receipt = true;
  return save_config(c, dir / "settings.json");
}

int run_driver(const Options& o) {
  std::string why;
  if (!enter_private_network(why)) {
    std::printf("at most once: skipped, %s\n", why.c_str());
    return 77;
  }
  ::signal(SIGPIPE, SIG_IGN);
  set_log_sinks({});

  fs::path dir = o.dir;
  const bool made_dir = dir.empty();
  if (made_dir) {
    std::string tmpl = (fs::temp_directory_path() / "zavo-at-most-once-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 2;
    dir = tmpl;
  }
  fs::create_directories(dir);
  if (auto s = write_settings(dir); !s.ok()) {
    std::fprintf(stderr, "settings not written: %s\n", s.error().c_str());
    return 2;
  }

  KeyedPrinter receipt_printer(kReceiptHost, kPrinterPort), kitchen_printer(kKitchenHost, kPrinterPort);
  const std::string self = zavo_faults::own_program_path();
  std::mt19937_64 rng(o.seed);
  auto uniform_ms = [&](int lo, int hi) { return std::chrono::milliseconds(std::uniform_int_distribution<int>(lo, hi)(rng)); };

  std::vector<KeyState> keys;
  keys.reserve(o.keys);
  std::vector<std::size_t> active;
  std::map<std::uint64_t, Request> requests;
  std::uint64_t next_request = 1;
  // How long a printed key's first request took to its reply, on average (--around-completion).
  double job_ms = 0;
  std::size_t jobs_timed = 0;
  std::unique_ptr<ChildProcess> till;
  int till_run = 0;
  std::size_t kills = 0, unexpected_exits = 0;
  std::map<std::string, std::size_t> exit_kinds;  // how the till ended when nobody killed it
  Clock::time_point next_kill = Clock::now() + uniform_ms(o.kill_min_ms, o.kill_max_ms);
  const auto started = Clock::now();
  const std::uint64_t first_ms = now_ms();
  const std::string log = (dir / "till.log").string();

  // Every request the till had not answered when it died is cut.
  auto cut_requests = [&] {
    for (auto it = requests.begin(); it != requests.end();) {
      KeyState& k = keys[it->second.key];
      --k.outstanding;
      ++k.cut;
      it = requests.erase(it);
    }
  };
  auto take_replies = [&](const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      // "R <request> printed|skipped|error <text>"
      const auto a = line.find(' '), b = line.find(' ', a + 1);
      if (line.rfind("R ", 0) != 0 || a == std::string::npos) continue;
      auto it = requests.find(std::stoull(line.substr(a + 1, b - a - 1)));
      if (it == requests.end()) continue;
      KeyState& k = keys[it->second.key];
      const std::string outcome = b == std::string::npos ? "" : line.substr(b + 1);
      if (outcome == "printed" && it->second.first) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - it->second.sent).count();
        job_ms = jobs_timed == 0 ? ms : job_ms * 0.9 + ms * 0.1;
        ++jobs_timed;
      }
      if (outcome == "printed") ++k.printed;
      else if (outcome == "skipped") ++k.skipped;
      else {
        ++k.errors;
        ++k.error_texts[outcome.rfind("error ", 0) == 0 ? outcome.substr(6) : outcome];
      }
      --k.outstanding;
      requests.erase(it);
    }
  };

  while (true) {
    const auto now = Clock::now();
    if (!till) {
      till = std::make_unique<ChildProcess>(
          self, std::vector<std::string>{"--till", dir.string(), std::to_string(o.rows), std::to_string(o.hold_ms)}, log,
          /*requests=*/true);
      ++till_run;
      if (o.resend) {
        for (std::size_t i : active) {
          KeyState& k = keys[i];
          if (!k.answered() && k.outstanding == 0 && k.due.empty() && k.cut > 0) {
            k.due.push_back(now);
            ++k.resends;
          }
        }
      }
    }
    while (active.size() < o.window && keys.size() < o.keys) {
      KeyState k;
      k.key = "order-" + std::to_string(o.seed) + "-" + std::to_string(keys.size() + 1);
      k.kind = std::uniform_int_distribution<int>(0, 1)(rng) ? "kitchen" : "receipt";
      k.due.push_back(now);
      if (o.around_completion) {
        // Until a job has been timed, a guess of 50 ms.
        const double ms = jobs_timed ? job_ms : 50.0;
        std::uniform_real_distribution<double> around(ms * 0.6, ms * 1.1);
        for (int c = 0; c < 4; ++c)
          k.due.push_back(now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(around(rng))));
      } else {
        const int copies = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int c = 1; c < copies; ++c) k.due.push_back(now + uniform_ms(0, o.spread_ms));
      }
      std::sort(k.due.begin(), k.due.end());
      active.push_back(keys.size());
      keys.push_back(std::move(k));
    }
    for (std::size_t i : active) {
      KeyState& k = keys[i];
      while (!k.due.empty() && k.due.front() <= now) {
        k.due.erase(k.due.begin());
        const std::uint64_t id = next_request++;
        till->send("P " + std::to_string(id) + " " + k.key + " " + k.kind + "\n");
        requests[id] = Request{i, till_run, now, k.outstanding == 0 && k.tills.empty()};
        ++k.outstanding;
        k.tills.insert(till_run);
      }
    }

    bool ended = false;
    take_replies(till->read_lines(2, &ended));
    const bool kill_now = kills < o.max_kills && now >= next_kill;
    if (ended || kill_now) {
      if (kill_now) {
        ++kills;
      } else {
        ++unexpected_exits;
        const int status = till->wait();
        const std::string kind = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                     : "exit code " + std::to_string(WEXITSTATUS(status));
        // The first till log of each kind of end is kept beside the data.
        if (exit_kinds[kind]++ == 0) {
          std::error_code ec;
          fs::copy_file(log, dir / ("till-" + std::to_string(till_run) + ".log"), fs::copy_options::overwrite_existing, ec);
        }
      }
      till->kill();
      while (!ended) take_replies(till->read_lines(1000, &ended));
      cut_requests();
      till.reset();
      next_kill = Clock::now() + uniform_ms(o.kill_min_ms, o.kill_max_ms);
      continue;
    }

    std::erase_if(active, [&](std::size_t i) {
      const KeyState& k = keys[i];
      const bool waits_for_resend = o.resend && !k.answered() && k.cut > 0;
      return k.due.empty() && k.outstanding == 0 && !waits_for_resend;
    });
    if (active.empty() && keys.size() == o.keys) break;
  }
  till.reset();  // killed: every key is answered or given up

  // Let the printers see the end of every connection.
  const auto settle_until = Clock::now() + std::chrono::seconds(20);
  while ((receipt_printer.open_connections() || kitchen_printer.open_connections()) && Clock::now() < settle_until)
    ::usleep(20000);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const std::uint64_t clock_span_ms = now_ms() - first_ms;

  std::map<std::string, int> complete, torn;
  std::size_t torn_unknown = 0;
  for (auto* printer : {&receipt_printer, &kitchen_printer}) {
    for (const auto& job : printer->jobs()) {
      if (job.complete) ++complete[job.key];
      else if (job.key.empty()) ++torn_unknown;
      else ++torn[job.key];
    }
  }
  const PrintJournal journal = load_journal(dir / "print-journal.json");

  std::size_t twice = 0, twice_one_run = 0, twice_restart = 0, printed_never_received = 0, lost_unanswered = 0,
              lost_torn = 0, lost_skipped = 0, unconfirmed = 0, unconfirmed_unjournaled = 0, error_keys = 0,
              requests_sent = next_request - 1, resends = 0;
  std::map<std::string, int> error_texts;
  std::vector<std::string> examples;
  auto example = [&](const std::string& text) {
    if (examples.size() < 12) examples.push_back(text);
  };
  for (const KeyState& k : keys) {
    const int got = complete.count(k.key) ? complete[k.key] : 0;
    resends += static_cast<std::size_t>(k.resends);
    for (const auto& [text, n] : k.error_texts) error_texts[text] += n;
    if (got >= 2) {
      ++twice;
      if (k.tills.size() == 1) ++twice_one_run;
      else ++twice_restart;
      example(k.key + " printed " + std::to_string(got) + " times, sent to " + std::to_string(k.tills.size()) +
              " run(s) of the till, replies printed " + std::to_string(k.printed) + " skipped " +
              std::to_string(k.skipped) + " cut " + std::to_string(k.cut));
    }
    if (k.printed > 0 && got == 0) {
      ++printed_never_received;
      example(k.key + " reported printed, never received");
    }
    if (got == 0 && k.printed == 0 && k.errors == 0 && k.cut > 0) {
      // Lost to a crash: never printed, and the page was never told it failed.
      if (k.skipped > 0) {
        ++lost_skipped;
      } else {
        ++lost_unanswered;
        if (torn.count(k.key)) ++lost_torn;
      }
    }
    if (got > 0 && !k.answered()) {
      ++unconfirmed;
      if (!journal_contains(journal, k.key)) ++unconfirmed_unjournaled;
    }
    if (k.errors > 0 && k.printed + k.skipped == 0) ++error_keys;
  }
  std::size_t torn_total = torn_unknown;
  for (const auto& [key, n] : torn) torn_total += static_cast<std::size_t>(n);

  std::printf("at most once: %zu keys, %zu requests (%zu resent after a restart), %d runs of the till, %zu kills "
              "(%zu unexpected exits), %.1f s, clock span %.1f min (within 48 h), seed %llu\n",
              keys.size(), requests_sent, resends, till_run, kills, unexpected_exits, seconds, clock_span_ms / 60000.0,
              static_cast<unsigned long long>(o.seed));
  for (const auto& [kind, n] : exit_kinds) std::printf("  unexpected exits by %s: %zu\n", kind.c_str(), n);
  if (o.around_completion) std::printf("  copies sent around the first job's completion, which took %.1f ms on average\n", job_ms);
  std::printf("  keys printed twice: %zu (within one run of the till %zu, across a restart %zu)\n", twice, twice_one_run,
              twice_restart);
  std::printf("  keys reported printed but never received: %zu\n", printed_never_received);
  std::printf("  keys lost to a crash: %zu\n", lost_unanswered + lost_skipped);
  std::printf("    every request of the key died with the till: %zu (the printer got part of its ticket: %zu)\n",
              lost_unanswered, lost_torn);
  std::printf("    answered skipped while the job that held the key died before printing: %zu\n", lost_skipped);
  std::printf("  keys printed but never answered (killed after the print): %zu, not in the journal: %zu\n", unconfirmed,
              unconfirmed_unjournaled);
  std::printf("  torn tickets (connections that ended before the cut): %zu\n", torn_total);
  std::printf("  keys answered only with errors: %zu\n", error_keys);
  for (const auto& [text, n] : error_texts) std::printf("    error \"%s\": %d\n", text.c_str(), n);
  for (const auto& e : examples) std::printf("  %s\n", e.c_str());
  if (made_dir) fs::remove_all(dir);
  // A key printed again after a restart is the journal's rule (a key is recorded after its print);
  // a key printed twice within one run, or reported printed and never received, is a fault.
  return twice_one_run == 0 && printed_never_received == 0 ? 0 : 1;
}

bool parse_range(const std::string& text, int& lo, int& hi) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  lo = std::stoi(text.substr(0, colon));
  hi = std::stoi(text.substr(colon + 1));
  return lo >= 0 && hi >= lo;
}

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--keys N] [--window K] [--spread-ms S] [--kill-every-ms MIN:MAX] [--kills N] [--rows R] "
               "[--resend] [--around-completion] [--hold-ms H] [--seed S] [--dir PATH]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "--till")
    return zavo_faults::run_till(args[1], std::stoull(args[2]), std::stoi(args[3]));
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--resend") {
      o.resend = true;
      continue;
    }
    if (a == "--around-completion") {
      o.around_completion = true;
      continue;
    }
    if (i + 1 >= args.size()) return usage(argv[0]);
    const std::string& v = args[++i];
    if (a == "--keys") o.keys = std::stoul(v);
    else if (a == "--window") o.window = std::stoul(v);
    else if (a == "--spread-ms") o.spread_ms = std::stoi(v);
    else if (a == "--kill-every-ms") {
      if (!parse_range(v, o.kill_min_ms, o.kill_max_ms)) return usage(argv[0]);
    } else if (a == "--kills") o.max_kills = std::stoul(v);
    else if (a == "--rows") o.rows = std::stoull(v);
    else if (a == "--seed") o.seed = std::stoull(v);
    else if (a == "--hold-ms") o.hold_ms = std::stoi(v);
    else if (a == "--dir") o.dir = v;
    else return usage(argv[0]);
  }
  if (o.rows < 12 || o.window == 0) return usage(argv[0]);
  return run_driver(o);
}
