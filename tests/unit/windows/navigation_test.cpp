// The navigation and new-window rules of the program's windows, and what goes to the system browser.
#include <gtest/gtest.h>

#include "app/navigation.hpp"
#include "fixture.hpp"

namespace zavo_crm_lib {
namespace {

using testing::AppFixture;
using testing::expand;
using testing::FakeWindow;

const std::string kLoginId = "AbCdEfGhIjKlMnOpQr-_09";  // 22 characters

std::vector<std::string> none() { return {}; }

// Asked by the CRM page in "main" itself (its own script, no gesture), and by the user's click.
RequestSource by_crm_page() { return RequestSource{false, crm_origin() + "/", crm_origin() + "/orders"}; }
RequestSource by_click() { return RequestSource{true, "", crm_origin() + "/orders"}; }
std::vector<std::string> one(const char* url) { return {expand(url)}; }

// ---- the main window ------------------------------------------------------------------------

struct MainCase {
  const char* url;
  NavigationDecision decision;
  const char* opened;  // what reaches the system browser; nullptr for nothing
};
void PrintTo(const MainCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.url)); }


class MainNavigation : public ::testing::TestWithParam<MainCase> {};

TEST_P(MainNavigation, KeepsToTheCrmAndSendsTheRestOutside) {
  AppFixture f;
  const MainCase& c = GetParam();
  EXPECT_EQ(on_main_navigation(f.app, expand(c.url), by_crm_page()), c.decision) << c.url;
  EXPECT_EQ(f.opener.opened(), c.opened ? one(c.opened) : none()) << c.url;
}

constexpr auto Allow = NavigationDecision::Allow;
constexpr auto Deny = NavigationDecision::Deny;

INSTANTIATE_TEST_SUITE_P(
    Table, MainNavigation,
    ::testing::Values(
        MainCase{"{crm}/orders?id=1#top", Allow, nullptr},
        MainCase{"{crm}:443/orders", Allow, nullptr},
        MainCase{"HTTPS://{crmhost}/", Allow, nullptr},
        MainCase{"https://{tg}/auth?bot_id=1", Allow, nullptr},
        MainCase{"https://{tg}:8443/auth", Allow, nullptr},
        MainCase{"zavo://localhost/index.html", Allow, nullptr},
        // the CRM over http is neither kept nor opened
        MainCase{"http://{crmhost}/", Deny, nullptr},
        MainCase{"http://{tg}/auth", Deny, nullptr},
        // another port or a look-alike host of the CRM goes to the browser
        MainCase{"https://{crmhost}:8443/x", Deny, "https://{crmhost}:8443/x"},
        MainCase{"https://{crmhost}./", Deny, "https://{crmhost}./"},
        MainCase{"https://{crmhost}.evil.example/", Deny, "https://{crmhost}.evil.example/"},
        MainCase{"https://other.example/a b", Deny, "https://other.example/a%20b"},
        MainCase{"https:\\\\other.example\\x", Deny, "https://other.example/x"},
        // user info: never kept, never opened
        MainCase{"https://{crmhost}@evil.example/", Deny, nullptr},
        MainCase{"https://user:secret@other.example/", Deny, nullptr},
        MainCase{"https://:secret@other.example/", Deny, nullptr},
        // the local host name under another scheme is not a local page
        MainCase{"http://localhost/index.html", Deny, nullptr},
        MainCase{"https://localhost/index.html", Deny, "https://localhost/index.html"},
        // schemes with a handler of their own
        MainCase{"mailto:team@other.example", Deny, "mailto:team@other.example"},
        MainCase{"tel:+37410000000", Deny, "tel:+37410000000"},
        MainCase{"tg://resolve?domain=zavo", Deny, "tg://resolve?domain=zavo"},
        MainCase{"TG:resolve?domain=zavo", Deny, "tg:resolve?domain=zavo"},
        // dropped
        MainCase{"javascript:alert(1)", Deny, nullptr},
        MainCase{"file:///etc/passwd", Deny, nullptr},
        MainCase{"data:text/html,<script>1</script>", Deny, nullptr},
        MainCase{"about:blank", Deny, nullptr},
        MainCase{"ftp://other.example/", Deny, nullptr},
        MainCase{"not a url", Deny, nullptr},
        MainCase{"", Deny, nullptr}));

TEST(MainNavigationFailures, AnOpenerThatFailsStillDeniesAndNothingElseHappens) {
  AppFixture f;
  f.opener.fail_with("no browser");
  EXPECT_EQ(on_main_navigation(f.app, "https://other.example/", by_crm_page()), Deny);
  EXPECT_EQ(f.opener.opened(), one("https://other.example/"));
  EXPECT_TRUE(f.shell.calls().empty());
}

TEST(MainNavigationFailures, NoOpenerMeansNothingIsOpened) {
  AppFixture f;
  App bare(f.shell, f.runtime);
  EXPECT_EQ(on_main_navigation(bare, "https://other.example/", by_crm_page()), Deny);
}

// ---- settings and receipt windows ------------------------------------------------------------

struct LocalCase {
  const char* url;
  NavigationDecision decision;
};
void PrintTo(const LocalCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.url)); }


class LocalNavigation : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalNavigation, StaysOnTheLocalPages) {
  EXPECT_EQ(allow_local_navigation(expand(GetParam().url)), GetParam().decision) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Table, LocalNavigation,
                         ::testing::Values(LocalCase{"zavo://localhost/index.html?view=settings", Allow},
                                           LocalCase{"ZAVO://localhost/receipt.html", Allow},
                                           LocalCase{"{crm}/", Deny},
                                           LocalCase{"http://localhost/index.html", Deny},
                                           LocalCase{"https://localhost/index.html", Deny},
                                           LocalCase{"about:blank", Deny},
                                           LocalCase{"javascript:alert(1)", Deny},
                                           LocalCase{"zavo-x://localhost/", Deny},
                                           LocalCase{"", Deny}));

// ---- the Google sign-in popup ------------------------------------------------------------------

class SigninNavigation : public ::testing::TestWithParam<LocalCase> {};

TEST_P(SigninNavigation, StaysOnTheGoogleSigninPages) {
  EXPECT_EQ(allow_signin_navigation(expand(GetParam().url)), GetParam().decision) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Table, SigninNavigation,
                         ::testing::Values(LocalCase{"https://{google}/o/oauth2/auth?x=1", Allow},
                                           LocalCase{"https://{google}:8443/", Allow},
                                           LocalCase{"https://mail.{parent}/", Allow},
                                           LocalCase{"https://a.b.{parent}/x", Allow},
                                           LocalCase{"about:blank", Allow},
                                           LocalCase{"https://{parent}/", Deny},
                                           LocalCase{"https://evil{parent}/", Deny},
                                           LocalCase{"https://{parent}.evil.example/", Deny},
                                           LocalCase{"https://mail.{parent}.evil.example/", Deny},
                                           LocalCase{"http://{google}/", Deny},
                                           LocalCase{"about:blank#x", Deny},
                                           LocalCase{"{crm}/", Deny},
                                           LocalCase{"zavo://localhost/index.html", Deny},
                                           LocalCase{"javascript:alert(1)", Deny}));

// ---- the hidden trampoline window ------------------------------------------------------------

struct ExternalCase {
  const char* url;
  NavigationDecision decision;
  const char* opened;
  bool destroyed;
};
void PrintTo(const ExternalCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.url)); }


class ExternalNavigation : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(ExternalNavigation, HandsTheFirstRealNavigationOutsideAndCloses) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{expand("{crm}/orders")});
  f.shell.add_window("external", FakeWindow{"about:blank", false});
  const ExternalCase& c = GetParam();
  EXPECT_EQ(on_external_navigation(f.app, expand(c.url), by_crm_page()), c.decision);
  EXPECT_EQ(f.opener.opened(), c.opened ? one(c.opened) : none());
  EXPECT_EQ(f.shell.has_window("external"), !c.destroyed);
}

INSTANTIATE_TEST_SUITE_P(Table, ExternalNavigation,
                         ::testing::Values(ExternalCase{"about:blank", Allow, nullptr, false},
                                           ExternalCase{"https://other.example/x", Deny, "https://other.example/x", true},
                                           ExternalCase{"{crm}/", Deny, "{crm}/", true},
                                           ExternalCase{"mailto:a@other.example", Deny, "mailto:a@other.example", true},
                                           ExternalCase{"http://other.example/", Deny, nullptr, true},
                                           ExternalCase{"javascript:alert(1)", Deny, nullptr, true},
                                           ExternalCase{"https://u:p@other.example/", Deny, nullptr, true},
                                           ExternalCase{"garbage", Deny, nullptr, true}));

TEST(ExternalNavigationFailures, AWindowThatCannotBeDestroyedStillDenies) {
  AppFixture f;
  f.shell.add_window("external");
  f.shell.fail("destroy", "cannot destroy");
  EXPECT_EQ(on_external_navigation(f.app, "https://other.example/", by_click()), Deny);
  EXPECT_EQ(f.opener.opened(), one("https://other.example/"));
}

TEST(ExternalNavigationFailures, AMissingWindowIsNotDestroyed) {
  AppFixture f;
  EXPECT_EQ(on_external_navigation(f.app, "https://other.example/", by_click()), Deny);
  for (const auto& call : f.shell.calls()) EXPECT_NE(call.rfind("destroy", 0), 0u) << call;
}

// Who moved the trampoline decides whether its link goes out: the engine names no asker when the
// about:blank window is made, but the trampoline's own navigation carries the mover's Referer.
struct TrampolineMover {
  const char* who;
  RequestSource source;
  bool opened;
};
void PrintTo(const TrampolineMover& c, std::ostream* os) { *os << c.who; }

class TrampolineMovedBy : public ::testing::TestWithParam<TrampolineMover> {};

TEST_P(TrampolineMovedBy, OpensOnlyForThePageOrTheUser) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{expand("{crm}/orders")});
  f.shell.add_window("external", FakeWindow{"about:blank", false});
  EXPECT_EQ(on_external_navigation(f.app, "https://other.example/pay", GetParam().source), Deny);
  EXPECT_EQ(f.opener.opened(), GetParam().opened ? one("https://other.example/pay") : none());
  EXPECT_FALSE(f.shell.has_window("external")) << "the trampoline goes either way";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrampolineMovedBy,
    ::testing::Values(TrampolineMover{"the CRM page", RequestSource{false, crm_origin() + "/", "about:blank"}, true},
                      TrampolineMover{"a click", RequestSource{true, "", "about:blank"}, true},
                      TrampolineMover{"a frame of another host", RequestSource{false, "https://ads.example/", "about:blank"}, false},
                      TrampolineMover{"nobody named", RequestSource{false, "", "about:blank"}, false}));

TEST(TrampolineMovedBy, NoMainWindowMeansOnlyTheUser) {
  AppFixture f;
  EXPECT_EQ(on_external_navigation(f.app, "https://other.example/", by_crm_page()), Deny);
  EXPECT_TRUE(f.opener.opened().empty());
}

// ---- new-window requests of the main window ---------------------------------------------------

struct NewWindowCase {
  const char* url;
  const char* label;       // the window built; nullptr when denied
  const char* main_to;     // where "main" was moved; nullptr for nowhere
  const char* opened;
};
void PrintTo(const NewWindowCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.url)); }


class MainNewWindow : public ::testing::TestWithParam<NewWindowCase> {};

TEST_P(MainNewWindow, ChoosesPopupMainOrBrowser) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{expand("{crm}/")});
  const NewWindowCase& c = GetParam();
  NewWindowRequest request{expand(c.url), "main"};
  request.source = by_click();
  NewWindowAnswer a = handle_new_window(f.app, request);
  EXPECT_EQ(a.allow, c.label != nullptr);
  if (c.label) { EXPECT_EQ(a.make_spec().label, c.label); }
  EXPECT_EQ(f.shell.window("main")->url, expand(c.main_to ? c.main_to : "{crm}/"));
  EXPECT_EQ(f.opener.opened(), c.opened ? one(c.opened) : none());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainNewWindow,
    ::testing::Values(NewWindowCase{"https://{google}/o/oauth2/auth", "google", nullptr, nullptr},
                      NewWindowCase{"about:blank", "external", nullptr, nullptr},
                      NewWindowCase{"{crm}/orders/7", nullptr, "{crm}/orders/7", nullptr},
                      NewWindowCase{"{crm}:443/orders/7", nullptr, "{crm}/orders/7", nullptr},
                      // another host of the parent domain is no popup
                      NewWindowCase{"https://mail.{parent}/", nullptr, nullptr, "https://mail.{parent}/"},
                      NewWindowCase{"http://{google}/", nullptr, nullptr, nullptr},
                      NewWindowCase{"https://{tg}/auth", nullptr, nullptr, "https://{tg}/auth"},
                      NewWindowCase{"https://{crmhost}:8443/", nullptr, nullptr, "https://{crmhost}:8443/"},
                      NewWindowCase{"https://other.example/", nullptr, nullptr, "https://other.example/"},
                      NewWindowCase{"javascript:alert(1)", nullptr, nullptr, nullptr},
                      NewWindowCase{"zavo://localhost/index.html", nullptr, nullptr, nullptr}));

TEST(MainNewWindowSpecs, GooglePopupIs520By680AtTheRequestedPlace) {
  AppFixture f;
  NewWindowRequest r{expand("https://{google}/signin"), "main", 30, 40, 1000, 900, by_click()};
  WindowSpec s = handle_new_window(f.app, r).make_spec();
  EXPECT_EQ(s.label, "google");
  EXPECT_EQ(s.title, "Google");
  EXPECT_EQ(s.url, "about:blank");
  EXPECT_EQ(s.width, 520);
  EXPECT_EQ(s.height, 680);
  EXPECT_EQ(s.x, 30);
  EXPECT_EQ(s.y, 40);
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(s.background_throttling);
  EXPECT_FALSE(s.dark_theme) << "the shell's default theme";
  ASSERT_TRUE(s.on_navigation && s.on_new_window);
  EXPECT_EQ(s.on_navigation(expand("https://mail.{parent}/")), Allow);
  EXPECT_EQ(s.on_navigation(expand("{crm}/")), Deny);
  EXPECT_FALSE(s.on_new_window(NewWindowRequest{expand("https://{google}/"), "google"}).allow);
}

TEST(MainNewWindowSpecs, TrampolineIsHiddenWithTheRequestedGeometryAndHandsItsLinkOutside) {
  AppFixture f;
  NewWindowRequest r{"about:blank", "main", 5, 6, 300, 200, by_click()};
  WindowSpec s = handle_new_window(f.app, r).make_spec();
  EXPECT_EQ(s.label, "external");
  EXPECT_EQ(s.url, "about:blank");
  EXPECT_FALSE(s.visible);
  EXPECT_EQ(s.width, 300);
  EXPECT_EQ(s.height, 200);
  EXPECT_EQ(s.x, 5);
  EXPECT_FALSE(s.background_throttling);
  EXPECT_FALSE(s.dark_theme) << "the shell's default theme";
  EXPECT_FALSE(s.on_new_window) << "the shell's default applies to the trampoline";
  ASSERT_TRUE(s.on_sourced_navigation);
  ASSERT_TRUE(f.shell.create_window(s).ok());
  EXPECT_EQ(s.on_sourced_navigation("about:blank", by_click()), Allow);
  EXPECT_EQ(s.on_sourced_navigation("https://other.example/pay", by_click()), Deny);
  EXPECT_EQ(f.opener.opened(), one("https://other.example/pay"));
  EXPECT_FALSE(f.shell.has_window("external"));
}

TEST(MainNewWindowSpecs, TrampolineIsMadeForAnyAskerAndTheNewestTakesTheLabel) {
  AppFixture f;
  f.shell.add_window("main", FakeWindow{expand("{crm}/")});
  f.shell.add_window("external", FakeWindow{"about:blank", false});  // an unused one of a frame
  NewWindowRequest r{"about:blank", "main"};
  r.source = RequestSource{false, "", expand("{crm}/")};
  NewWindowAnswer a = handle_new_window(f.app, r);
  ASSERT_TRUE(a.allow);
  EXPECT_FALSE(f.shell.has_window("external")) << "the label is free for the new trampoline";
  EXPECT_TRUE(f.shell.create_window(a.make_spec()).ok());
}

TEST(MainNewWindowSpecs, CrmRequestWithoutMainWindowOpensNothing) {
  AppFixture f;
  NewWindowRequest r{expand("{crm}/x"), "main"};
  r.source = by_crm_page();
  EXPECT_FALSE(handle_new_window(f.app, r).allow);
  EXPECT_TRUE(f.opener.opened().empty());
}

TEST(DenyNewWindow, AlwaysDenies) {
  EXPECT_FALSE(deny_new_window(NewWindowRequest{"about:blank", "settings"}).allow);
  EXPECT_FALSE(deny_new_window(NewWindowRequest{expand("https://{google}/"), "google"}).allow);
}

// ---- the app-login link ---------------------------------------------------------------------------

struct LoginCase {
  std::string text;
  bool ok;
};
void PrintTo(const LoginCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.text)); }


class AppLoginQuery : public ::testing::TestWithParam<LoginCase> {};
TEST_P(AppLoginQuery, IsIdAndTwentyTwoSafeCharacters) {
  EXPECT_EQ(is_app_login_query(GetParam().text), GetParam().ok) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(Table, AppLoginQuery,
                         ::testing::Values(LoginCase{"id=" + kLoginId, true},
                                           LoginCase{"id=" + std::string(22, '-'), true},
                                           LoginCase{"id=" + kLoginId.substr(1), false},
                                           LoginCase{"id=" + kLoginId + "A", false},
                                           LoginCase{"id=" + kLoginId.substr(1) + "+", false},
                                           LoginCase{"id=" + kLoginId.substr(1) + ".", false},
                                           LoginCase{"id=" + kLoginId.substr(1) + "=", false},
                                           LoginCase{"id=" + kLoginId.substr(1) + "%", false},
                                           LoginCase{"ID=" + kLoginId, false},
                                           LoginCase{"xd=" + kLoginId, false},
                                           LoginCase{"", false}));

class AppLoginUrl : public ::testing::TestWithParam<LoginCase> {};
TEST_P(AppLoginUrl, IsExactlyTheCrmAppLoginPage) {
  auto u = parse_url(expand(GetParam().text));
  ASSERT_TRUE(u) << GetParam().text;
  EXPECT_EQ(is_app_login_url(*u), GetParam().ok) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(Table, AppLoginUrl,
                         ::testing::Values(LoginCase{"{crm}/auth/app-login?id=" + kLoginId, true},
                                           LoginCase{"{crm}:443/auth/app-login?id=" + kLoginId, true},
                                           LoginCase{"{crm}/auth/x/../app-login?id=" + kLoginId, true},
                                           LoginCase{"{crm}/auth/app-login?id=" + kLoginId + "#", false},
                                           LoginCase{"{crm}/auth/app-login?id=" + kLoginId + "#x", false},
                                           LoginCase{"{crm}:8443/auth/app-login?id=" + kLoginId, false},
                                           LoginCase{"http://{crmhost}/auth/app-login?id=" + kLoginId, false},
                                           LoginCase{"https://u@{crmhost}/auth/app-login?id=" + kLoginId, false},
                                           LoginCase{"https://:p@{crmhost}/auth/app-login?id=" + kLoginId, false},
                                           LoginCase{"{crm}/auth/app-login/?id=" + kLoginId, false},
                                           LoginCase{"{crm}/AUTH/app-login?id=" + kLoginId, false},
                                           LoginCase{"{crm}/auth/app-login?id=" + kLoginId + "&x=1", false},
                                           LoginCase{"{crm}/auth/app-login?", false},
                                           LoginCase{"{crm}/auth/app-login", false},
                                           LoginCase{"https://{tg}/auth/app-login?id=" + kLoginId, false}));

}  // namespace
}  // namespace zavo_crm_lib
