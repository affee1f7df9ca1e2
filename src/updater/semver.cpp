/*
 * Parses semantic version text strictly and ranks two versions by precedence. parse_semver splits
 * off build metadata at the first '+', then pre-release identifiers at the first '-' of what is
 * left. It then requires exactly three dot-separated numbers. compare_semver ranks by major, minor
 * and patch, then by pre-release identifiers one by one, and ignores build metadata.
 */
#include "updater/semver.hpp"

#include <charconv>

namespace zavo_crm_lib {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  // "0" alone passes but "01" is refused. from_chars reports overflow past 2^64-1, so
  // "18446744073709551616" is refused too.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto pos = s.find(sep, start);
    // Adjacent separators give empty parts, e.g. "1..2" gives {"1","","2"}, and the checks that
    // follow refuse the empty one.
    parts.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto bad = [&] { return err("`" + std::string(text) + "` is not a semantic version"); };
  SemVer v;
  std::string_view rest = text;
  // '+' is split off first, so a '-' inside build metadata ("1.0.0+a-b") is never taken for a
  // pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = rest.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!identifier_chars(id)) return bad();
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first '-' splits, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!identifier_chars(id)) return bad();
      // Leading zeros are refused only in numeric pre-release identifiers ("01"); "0a" and build
      // identifiers keep them.
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return bad();
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return bad();
  if (!parse_number(core[0], v.major) || !parse_number(core[1], v.minor) || !parse_number(core[2], v.patch))
    return bad();
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  // Example: "1.0.0-alpha.1" against "1.0.0-alpha.beta": "alpha" ties, then numeric "1" ranks
  // below "beta", giving -1.
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Numeric identifiers have no leading zeros, so a longer one is larger.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // Every shared identifier tied, so the longer list ranks higher: "alpha" < "alpha.1".
  return cmp(a.prerelease.size(), b.prerelease.size());
}

}  // namespace zavo_crm_lib
