// The application context: the fixed data the program hands to the window shell — identity, package
// information, the content-security policy of the local pages, the command permission table and the
// updater block. Built once at start-up and read-only afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "common/json_read.hpp"
#include "common/result.hpp"

namespace zavo_crm_lib {

struct PackageInfo {
  std::string name;
  std::string version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::string dev_url;
  std::string pages_folder;
  std::vector<std::string> bundle_icons;
  std::string csp;                        // the policy text of the local pages
  std::vector<std::string> capabilities;  // "local", "crm", "receipt"
  OrderedJson updater;                    // {"endpoints": [...], "pubkey": "...", "requireSignedVersion": true}
};

// Builds the context from the build-time configuration. Cannot fail.
AppContext build_app_context();

// The nine directives of the local pages' policy, joined by "; ".
std::string content_security_policy(const std::string& crm_origin, const std::string& api_origin);

// The capabilities of the permission table.
enum class Capability { Crm, Local, Receipt };

// The resolved table: which capabilities grant a command. Empty for a name that is not in the table.
std::vector<Capability> command_grants(std::string_view command);
// Every command name of the table (the program's 22 and the three shell service commands).
const std::vector<std::string>& permission_table_commands();

// The shell's check before dispatch, for a call from the window `label` showing `url`:
// "Command <name> not found" for an unknown name, "Command <name> not allowed by ACL" when no grant
// matches both the window label and the page.
Status check_permission(std::string_view command, const std::string& label, const Result<std::string>& url);

}  // namespace zavo_crm_lib
