/*
 * Holds the checks that gate what a page sets off: who asked, whether credentials may be asked
 * for, and whether a mailto: link names an attachment. The rate limiter and the denial log are
 * consulted by callers in turn, and each keeps its state behind its own mutex.
 */
#include "app/page_requests.hpp"

#include <algorithm>
#include <cctype>

#include "app/caller_origin.hpp"
#include "app/guards.hpp"
#include "common/logging.hpp"

namespace zavo_crm_lib {

namespace {

// A query parameter's name as a mail program reads it: percent-decoded, "+" as a space, lower case.
std::string lower_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Decodes %XX only when two hex digits follow, otherwise keeps the "%"; the decoded byte is
    // lowercased too, so "%41ttach" reads as "attach".
    if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      c = static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (c == '+') {
      c = ' ';
    }
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

std::string trimmed(std::string s) {
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), space));
  s.erase(std::find_if_not(s.rbegin(), s.rend(), space).base(), s.end());
  return s;
}

void expire(std::deque<LaunchLimiter::Clock::time_point>& times, LaunchLimiter::Clock::time_point now) {
  while (!times.empty() && now - times.front() >= LaunchLimiter::kSpan) times.pop_front();
}

}  // namespace

bool asked_by_document_or_user(const RequestSource& source) {
  if (source.user_gesture) return true;
  // Without a gesture, opaque frames make the Referer meaningless, so the request is refused
  // before any comparison.
  if (source.opaque_frames_speak_as_document) return false;
  auto document = parse_url(source.document_uri);
  return document && document->scheme == "https" && claimed_origin_matches(source.referrer, source.document_uri);
}

bool may_ask_credentials(const std::string& document_uri, const std::string& protected_origin, bool for_proxy) {
  if (for_proxy) return true;
  auto origin = parse_url(protected_origin);
  return is_crm_origin_text(document_uri) && origin && is_crm_origin(*origin);
}

bool carries_attachment(const Url& url) {
  if (url.scheme != "mailto") return false;
  // The opaque rest of "mailto:to?query": the query follows the first "?".
  std::string_view rest = url.path;
  std::string query = url.has_query ? url.query : "";
  // Queries from the path and from the parsed query are joined with "&", so both are searched.
  if (auto q = rest.find('?'); q != std::string_view::npos) query = std::string(rest.substr(q + 1)) + "&" + query;
  std::size_t start = 0;
  // The <= lets the segment after the last "&" be read; a pair with no "=" is all name.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string_view pair = std::string_view(query).substr(start, end - start);
    std::string name = trimmed(lower_decoded(pair.substr(0, pair.find('='))));
    if (name.rfind("attach", 0) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool LaunchLimiter::admit(bool user_gesture, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto& times = user_gesture ? with_gesture_ : without_gesture_;
  expire(times, now);
  // Refused launches are not recorded, so refusals do not extend the block: after ungestured
  // launches at 0, 1 and 2 s, one at 5 s is refused and one at 10 s is admitted.
  if (times.size() >= (user_gesture ? kWithGesture : kWithoutGesture)) return false;
  times.push_back(now);
  return true;
}

bool DenialLog::denied(const std::string& kind, const std::string& url, Clock::time_point now) {
  std::size_t unlogged = 0;
  {
    std::lock_guard lock(mutex_);
    // A new kind gets a default entry and is always logged; otherwise the line is skipped and
    // counted while the last one is under a minute old.
    auto [it, first] = kinds_.try_emplace(kind);
    Entry& e = it->second;
    if (!first && now - e.logged < std::chrono::minutes(1)) {
      ++e.unlogged;
      return false;
    }
    unlogged = e.unlogged;
    e = Entry{now, 0};
  }
  // Logging runs outside the lock, with the count of skipped lines taken inside it.
  auto parsed = parse_url(url);
  std::string target = !parsed ? "an invalid URL" : parsed->has_tuple_origin() ? parsed->origin() : parsed->scheme + ":";
  if (unlogged)
    logger()->warn("denied: {} ({}), and {} more such requests in the last minute", kind, target, unlogged);
  else
    logger()->warn("denied: {} ({})", kind, target);
  return true;
}

}  // namespace zavo_crm_lib
