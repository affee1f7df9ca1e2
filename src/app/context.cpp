/*
 * Holds the command permission table that the shell checks before dispatch, and builds the fixed
 * application context. A lazily built map lists, for each command, the capabilities that grant it.
 * check_permission accepts a call when any listed capability matches both the window label and the
 * page URL. command_grants and permission_table_commands read the same map, the latter as its key
 * list. content_security_policy splices the CRM and API origins into fixed directives, and
 * build_app_context fills identity, icons, policy and updater block from the build configuration.
 */
#include "app/context.hpp"

#include <algorithm>
#include <map>

#include "app/guards.hpp"
#include "build_config.hpp"

namespace zavo_crm_lib {

namespace {

using C = Capability;

// command -> grants, in the order crm, local, receipt.
const std::map<std::string, std::vector<Capability>, std::less<>>& table() {
  // A function-local static, built once on first use; the transparent std::less<> lets string_view
  // names be looked up without making a string.
  static const std::map<std::string, std::vector<Capability>, std::less<>> t = {
      {"auto_print_attempts", {C::Local}},
      {"auto_print_note", {C::Crm, C::Local}},
      {"check_update", {C::Local}},
      {"finish_receipt", {C::Receipt}},
      {"get_app_version", {C::Crm, C::Local}},
      {"get_config", {C::Local}},
      {"get_printers", {C::Local}},
      {"install_update", {C::Local}},
      {"is_fullscreen", {C::Crm, C::Local}},
      {"open_crm", {C::Local}},
      {"open_external", {C::Crm}},
      {"open_offline", {C::Crm}},
      {"open_settings", {C::Crm, C::Local}},
      {"open_support", {C::Local}},
      {"plugin:event|listen", {C::Crm, C::Local, C::Receipt}},
      {"plugin:event|unlisten", {C::Crm, C::Local, C::Receipt}},
      {"plugin:window|show", {C::Crm, C::Local, C::Receipt}},
      {"print_receipt", {C::Crm, C::Local}},
      {"print_status", {C::Crm, C::Local}},
      {"quit_app", {C::Local}},
      {"receipt_data", {C::Receipt}},
      {"scan_printers", {C::Local}},
      {"set_config", {C::Local}},
      {"test_printer", {C::Local}},
      {"toggle_fullscreen", {C::Crm, C::Local}},
  };
  return t;
}

// Compares the parsed URL's whole origin with kLocalOrigin; text that does not parse is never
// local.
bool is_local_application_page(const std::string& url) {
  auto u = parse_url(url);
  return u && u->origin() == kLocalOrigin;
}

// A grant matches only when the label and the page agree. Crm needs "main" on the CRM origin;
// Local needs "main" or "settings" on the local origin; Receipt needs a label with the prefix
// "receipt-" (rfind at position 0 is a prefix test, so "receipt-3" passes) on the local origin.
bool grant_matches(Capability c, const std::string& label, const std::string& url) {
  switch (c) {
    case C::Crm:
      return label == "main" && is_crm_origin_text(url);
    case C::Local:
      return (label == "main" || label == "settings") && is_local_application_page(url);
    case C::Receipt:
      return label.rfind("receipt-", 0) == 0 && is_local_application_page(url);
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

}  // namespace

std::string content_security_policy(const std::string& crm, const std::string& api) {
  // The command channel is the web view's script message handler, which needs no connection source;
  // 'self' (the local origin) stands in its place.
  const std::string directives[] = {
      "default-src 'self'",
      "script-src 'self'",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data: " + crm + " " + api,
      "connect-src 'self' " + crm + " " + api,
      "font-src 'self'",
      "object-src 'none'",
      "base-uri 'none'",
      "frame-src 'none'",
  };
  // "; " is added only between directives, so the text neither starts nor ends with a separator.
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

AppContext build_app_context() {
  AppContext c;
  c.product_name = "ZAVO CRM";
  c.version = build::kVersion;
  c.identifier = build::kAppIdentifier;
  c.package = PackageInfo{"ZAVO CRM", build::kVersion, {}, "ZAVO CRM for partners on macOS and Windows", "zavo-crm"};
  c.dev_url = "http://127.0.0.1:1430/";
  c.pages_folder = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.csp = content_security_policy(crm_origin(), api_origin());
  c.capabilities = {"local", "crm", "receipt"};
  c.updater = OrderedJson::object();
  c.updater["endpoints"] = OrderedJson::array();
  // The endpoint is added only when the build-time string is non-empty; otherwise "endpoints"
  // stays an empty array.
  if (*build::kUpdateEndpoint) c.updater["endpoints"].push_back(build::kUpdateEndpoint);
  c.updater["pubkey"] = build::kUpdatePubkey;
  c.updater["requireSignedVersion"] = true;
  return c;
}

std::vector<Capability> command_grants(std::string_view command) {
  auto it = table().find(command);
  // Returns a copy of the grants; an unknown name gives an empty vector rather than an error.
  return it == table().end() ? std::vector<Capability>{} : it->second;
}

const std::vector<std::string>& permission_table_commands() {
  // Built once from the map's keys, so the names come in the map's sorted order.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& [k, _] : table()) v.push_back(k);
    return v;
  }();
  return names;
}

Status check_permission(std::string_view command, const std::string& label, const Result<std::string>& url) {
  auto it = table().find(command);
  // An unknown name is reported before the URL is looked at.
  if (it == table().end()) return err("Command " + std::string(command) + " not found");
  // An unreadable page URL matches no grant, so the call is refused with the ACL message and not
  // with the URL's error.
  if (url.ok()) {
    for (auto c : it->second)
      if (grant_matches(c, label, url.value())) return {};
  }
  return err("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace zavo_crm_lib
