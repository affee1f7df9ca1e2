/*
 * Checks check_permission, which decides from a window label and its URL result whether a command
 * may run, and also checks the policy text and application context. The first test walks every
 * command in the permission table for each kind of caller and compares the result with four
 * expected sets. A separate test checks that a known but refused command and an unknown name give
 * different error texts.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/context.hpp"
#include "support/configured_crm.hpp"

using namespace zavo_crm_lib;

namespace {

struct Page {
  const char* label;
  std::string url;
};

const Page kCrmMain{"main", zavo_test::crm_url("/orders")};
const Page kLocalMain{"main", "zavo://localhost/index.html"};
const Page kLocalSettings{"settings", "zavo://localhost/index.html?view=settings"};
const Page kReceipt{"receipt-7", "zavo://localhost/index.html?view=receipt"};

// The URL is wrapped in a successful Result, as for a window whose URL could be read.
bool allowed(const std::string& command, const Page& page) {
  return check_permission(command, page.label, Result<std::string>(page.url)).ok();
}

}  // namespace

// The CRM main window, the local main window, the local settings window and receipt windows each
// have their own allowed set. The three service commands are open to all four. Receipt windows get
// only finish_receipt and receipt_data, and local settings gets the same set as local main.
TEST(Permissions, ResolvedTableForEveryCommandAndCaller) {
  const std::set<std::string> crm = {"auto_print_note", "get_app_version", "is_fullscreen",   "open_external",
                                     "open_offline",    "open_settings",   "print_receipt",   "print_status",
                                     "toggle_fullscreen"};
  const std::set<std::string> local = {
      "auto_print_attempts", "auto_print_note", "check_update",  "get_app_version", "get_config",
      "get_printers",        "install_update",  "is_fullscreen", "open_crm",        "open_settings",
      "open_support",        "print_receipt",   "print_status",  "quit_app",        "scan_printers",
      "set_config",          "test_printer",    "toggle_fullscreen"};
  const std::set<std::string> receipt = {"finish_receipt", "receipt_data"};
  const std::set<std::string> service = {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|show"};

  // The 25 commands are the union of the sets below: 18 local commands, the two CRM-only ones
  // (open_external and open_offline), the two receipt commands and the three service commands.
  EXPECT_EQ(permission_table_commands().size(), 25u);
  for (const auto& cmd : permission_table_commands()) {
    bool svc = service.count(cmd) > 0;
    EXPECT_EQ(allowed(cmd, kCrmMain), svc || crm.count(cmd)) << cmd;
    EXPECT_EQ(allowed(cmd, kLocalMain), svc || local.count(cmd)) << cmd;
    EXPECT_EQ(allowed(cmd, kLocalSettings), svc || local.count(cmd)) << cmd;
    EXPECT_EQ(allowed(cmd, kReceipt), svc || receipt.count(cmd)) << cmd;
    // None of these callers gets any command, service commands included. They are unknown labels
    // on the local origin, a settings or receipt label on the CRM, the CRM host over http, and a
    // foreign host.
    for (const Page& nothing : {Page{"google", "zavo://localhost/index.html"}, Page{"external", "zavo://localhost/"},
                                Page{"settings", zavo_test::crm_url("/")},
                                Page{"main", "http://" + zavo_test::configured_crm().host + "/"},
                                Page{"main", "https://other.example/"}, Page{"receipt-1", zavo_test::crm_url("/")}})
      EXPECT_FALSE(allowed(cmd, nothing)) << cmd << " from " << nothing.label << " " << nothing.url;
  }
}

// Command lookup is case-sensitive, and a known but refused command reads differently from an
// unknown one. The receipt label pattern needs the hyphen. An unreadable URL denies even
// print_status, which the main window gets on both origins.
TEST(Permissions, TextsAndLabelPatterns) {
  EXPECT_EQ(check_permission("get_config", "main", Result<std::string>(kCrmMain.url)).error(),
            "Command get_config not allowed by ACL");
  EXPECT_EQ(check_permission("nope", "main", Result<std::string>(kLocalMain.url)).error(),
            "Command nope not found");
  EXPECT_EQ(check_permission("GET_CONFIG", "main", Result<std::string>(kLocalMain.url)).error(),
            "Command GET_CONFIG not found");
  // "receipt-" with nothing after the hyphen still matches the receipt windows.
  EXPECT_TRUE(check_permission("receipt_data", "receipt-", Result<std::string>(kReceipt.url)).ok());
  EXPECT_FALSE(check_permission("receipt_data", "receipt", Result<std::string>(kReceipt.url)).ok());
  EXPECT_FALSE(check_permission("print_status", "main", Result<std::string>(err("no url"))).ok());
}

TEST(Permissions, ContentSecurityPolicyText) {
  // The CRM and API origins appear only in img-src and connect-src, in that order; every other
  // directive is limited to self or none.
  EXPECT_EQ(content_security_policy("https://crm.zavo.example", "https://api.zavo.example"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https://crm.zavo.example https://api.zavo.example; "
            "connect-src 'self' https://crm.zavo.example https://api.zavo.example; font-src 'self'; "
            "object-src 'none'; base-uri 'none'; frame-src 'none'");
  auto ctx = build_app_context();
  EXPECT_EQ(ctx.product_name, "ZAVO CRM");
  EXPECT_EQ(ctx.version, build::kVersion);
  EXPECT_EQ(ctx.identifier, build::kAppIdentifier);
  // The updater block in its fixed key order, the endpoint only when one is configured.
  const std::string endpoints = *build::kUpdateEndpoint ? "[\"" + std::string(build::kUpdateEndpoint) + "\"]" : "[]";
  EXPECT_EQ(ctx.updater.dump(), R"({"endpoints":)" + endpoints + R"(,"pubkey":")" + build::kUpdatePubkey +
                                    R"(","requireSignedVersion":true})");
}
