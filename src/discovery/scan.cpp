/*
 * Runs one printer scan and checks the user's network text before a scan uses it. scan_network
 * lists the networks and neighbours on the blocking executor, puts the user's prefix first, builds
 * the candidate hosts, probes them on ports 9100 to 9103 and turns the answers into a sorted host
 * list. The listing, the candidates and the answers pass through the coroutine in that order, and
 * nothing is shared between scans.
 */
#include "discovery/scan.hpp"

#include <algorithm>
#include <exception>
#include <iterator>

#include "common/logging.hpp"
#include "common/run_blocking.hpp"
#include "discovery/adapter_networks.hpp"
#include "discovery/neighbours.hpp"
#include "discovery/probe.hpp"
#include "discovery/scan_address.hpp"
#include "records/unicode_text.hpp"

namespace zavo_crm_lib {

ScanListing list_local_network() { return ScanListing{adapter_networks(), arp_neighbours()}; }

Result<std::optional<std::string>> read_scan_prefix(const std::optional<std::string>& prefix) {
  if (!prefix) return std::optional<std::string>();
  // Only the ends are trimmed, so "  192.168.1 " becomes "192.168.1".
  std::string_view trimmed = trim_white_space(*prefix);
  // Text that is only white space counts as no prefix, not as an error.
  if (trimmed.empty()) return std::optional<std::string>();
  if (!is_valid_network_prefix(trimmed)) return err(kInvalidNetworkText);
  return std::optional<std::string>(std::string(trimmed));
}

namespace {

// The listing result or the text of the exception that ended it.
struct ListingOutcome {
  std::optional<ScanListing> listing;
  std::string failure;
};

}  // namespace

asio::awaitable<Result<ScanResult>> scan_network(asio::any_io_executor blocking, std::optional<std::string> prefix,
                                                 std::function<ScanListing()> list) {
  // The function and the awaitable are named before the co_await (g++ 12 may destroy temporaries
  // inside it twice).
  auto listing_task = [&list]() -> ListingOutcome {
    // A listing that throws becomes its message text, and any other thrown value becomes a fixed
    // text, so the scan always ends with a result and never an exception.
    try {
      return ListingOutcome{list(), {}};
    } catch (const std::exception& e) {
      return ListingOutcome{std::nullopt, e.what()};
    } catch (...) {
      return ListingOutcome{std::nullopt, "task failed"};
    }
  };
  auto listing_done = run_blocking(blocking, std::move(listing_task));
  auto outcome = co_await std::move(listing_done);
  // The failure text becomes the scan's error.
  if (!outcome.listing) co_return err(outcome.failure);
  ScanListing& listing = *outcome.listing;

  // With networks {"10.0.0"} and prefix "192.168.1" the list becomes {"192.168.1", "10.0.0"}, so
  // the user's hosts come right after the neighbours in probe order; with prefix "10.0.0" the list
  // is unchanged.
  if (prefix && std::find(listing.networks.begin(), listing.networks.end(), *prefix) == listing.networks.end())
    listing.networks.insert(listing.networks.begin(), *prefix);
  // This check runs after the insert, so a valid prefix alone is enough to scan.
  if (listing.networks.empty() && listing.neighbours.empty()) co_return err(kNoLocalNetworkText);

  auto candidates = collect_candidate_hosts(listing.networks, listing.neighbours);
  auto answers = co_await probe_hosts(std::move(candidates), std::vector<std::uint16_t>(std::begin(kProbePorts), std::end(kProbePorts)),
                                      kProbeTimeout, kProbePermits);
  ScanResult result;
  result.hosts = collect_found_hosts(answers);
  sort_scan_hosts(result.hosts);
  result.networks = std::move(listing.networks);
  // This counts every listed neighbour, including those that were not private and so were not
  // probed.
  result.neighbours = listing.neighbours.size();
  logger("zavo_crm_lib")->info("printer scan: {} networks, {} neighbours, {} found", result.networks.size(),
                               result.neighbours, result.hosts.size());
  co_return result;
}

}  // namespace zavo_crm_lib
