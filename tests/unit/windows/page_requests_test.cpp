// What a page may set off beyond its window: who counts as asking, the main window's rules for a
// request nobody asked for, the launch rate, mail links with attachments, credential dialogs and
// downloads.
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/navigation.hpp"
#include "app/caller_origin.hpp"
#include "app/page_downloads.hpp"
#include "app/page_requests.hpp"
#include "fixture.hpp"

namespace zavo_crm_lib {
namespace {

using testing::AppFixture;
using testing::expand;
using testing::FakeWindow;
using namespace std::chrono_literals;

// ---- who asked ----------------------------------------------------------------------------------

struct AskCase {
  // Set when the user's click or key started the request.
  bool gesture;
  // The Referer the engine reported; it may be empty or not a URL at all.
  const char* referrer;
  // The URL of the document the window shows.
  const char* document;
  // The answer asked_by_document_or_user is expected to give.
  bool asked;
  bool opaque_frames = false;  // the document holds frames of an opaque origin that send its Referer
};
void PrintTo(const AskCase& c, std::ostream* os) {
  *os << c.gesture << " " << c.referrer << " in " << c.document;
}

class AskedByDocumentOrUser : public ::testing::TestWithParam<AskCase> {};

// Without a gesture, a request counts as asked only when the referrer has the same https origin as
// an https document. Scheme, host and port must all match, and frames of an opaque origin must be
// absent. A gesture alone is always enough.
TEST_P(AskedByDocumentOrUser, NeedsTheWindowsOwnOriginOrAGesture) {
  const AskCase& c = GetParam();
  EXPECT_EQ(asked_by_document_or_user(
                RequestSource{c.gesture, expand(c.referrer), expand(c.document), c.opaque_frames}),
            c.asked);
}

// Same-origin rows pass even when path or query differ. Look-alike hosts, another port, http, an
// empty or unparsable referrer, or a document with no https page all fail without a gesture. The
// last two rows show that opaque frames take the rights away from the matching referrer, and only
// a gesture restores them.
INSTANTIATE_TEST_SUITE_P(
    Table, AskedByDocumentOrUser,
    ::testing::Values(AskCase{false, "{crm}/", "{crm}/orders", true},
                      AskCase{false, "{crm}/orders?x=1", "{crm}/", true},
                      AskCase{false, "https://{tg}/", "https://{tg}/auth", true},
                      // a frame of another origin, a look-alike, another port, plain http
                      AskCase{false, "https://ads.example/", "{crm}/", false},
                      AskCase{false, "https://{crmhost}.ads.example/", "{crm}/", false},
                      AskCase{false, "https://{crmhost}:8443/", "{crm}/", false},
                      AskCase{false, "http://{crmhost}/", "{crm}/", false},
                      // the engine names no asker (about:blank, mailto:, a withheld Referer)
                      AskCase{false, "", "{crm}/", false},
                      AskCase{false, "garbage", "{crm}/", false},
                      // a document that is no https page has no rights of its own here
                      AskCase{false, "zavo://localhost/index.html", "zavo://localhost/index.html", false},
                      AskCase{false, "{crm}/", "", false},
                      // the user's click or key, from any document
                      AskCase{true, "https://ads.example/", "{crm}/", true},
                      AskCase{true, "", "", true},
                      // a sandboxed frame's Referer is the page's own: only the user counts then
                      AskCase{false, "{crm}/", "{crm}/orders", false, true},
                      AskCase{true, "{crm}/", "{crm}/orders", true, true}));

// frame_url is where the frame sits; speaks_as_page says whether its Referer could be the page's
// own.
struct OpaqueFrameCase {
  const char* frame_url;
  const char* document;
  bool speaks_as_page;
};
void PrintTo(const OpaqueFrameCase& c, std::ostream* os) { *os << c.frame_url << " in " << c.document; }

class OpaqueFrame : public ::testing::TestWithParam<OpaqueFrameCase> {};

// An opaque frame counts as the page when it sends the page's Referer. That holds for
// about:srcdoc, about:blank, an empty URL and a frame on the CRM origin. A frame on another host
// sends that host's Referer, and a data: frame sends none, so they are judged by their own
// referrer.
TEST_P(OpaqueFrame, SpeaksAsThePageWhenItsRefererCanBeThePages) {
  const OpaqueFrameCase& c = GetParam();
  EXPECT_EQ(opaque_frame_speaks_as_page(expand(c.frame_url), expand(c.document)), c.speaks_as_page);
}

INSTANTIATE_TEST_SUITE_P(Table, OpaqueFrame,
                         ::testing::Values(OpaqueFrameCase{"about:srcdoc", "{crm}/orders", true},
                                           OpaqueFrameCase{"about:blank", "{crm}/orders", true},
                                           OpaqueFrameCase{"", "{crm}/orders", true},
                                           OpaqueFrameCase{"{crm}/note/1", "{crm}/orders", true},
                                           // its own host's Referer, or none at all: judged as ever
                                           OpaqueFrameCase{"https://ads.example/x", "{crm}/orders", false},
                                           OpaqueFrameCase{"data:text/html,x", "{crm}/orders", false}));

// ---- the main window's rules for requests nobody asked for -----------------------------------

struct UnaskedCase {
  // what names the row in test output.
  const char* what;
  // The destination, before expand fills its placeholders.
  const char* url;
  bool new_window;  // a new-window request; otherwise a navigation of "main"
};
void PrintTo(const UnaskedCase& c, std::ostream* os) { *os << c.what; }

class UnaskedRequest : public ::testing::TestWithParam<UnaskedCase> {};

// A frame of another origin asks, without a gesture: nothing opens, no window is made, main stays;
// the same request with a click is followed.
TEST_P(UnaskedRequest, IsDeniedUnlessTheUserAsks) {
  // Each row runs twice with a fresh fixture. The referrer is a foreign origin inside the CRM
  // document, so only the gesture can make the request count as asked.
  const UnaskedCase& c = GetParam();
  for (bool gesture : {false, true}) {
    AppFixture f;
    f.shell.add_window("main", FakeWindow{expand("{crm}/")});
    RequestSource source{gesture, "https://ads.example/", expand("{crm}/")};
    bool followed;
    if (c.new_window) {
      NewWindowRequest request{expand(c.url), "main"};
      request.source = source;
      NewWindowAnswer answer = handle_new_window(f.app, request);
      // Any of three outcomes counts as following the request: the answer allows a new window, the
      // opener handed something outside, or main left the CRM page.
      followed = answer.allow || !f.opener.opened().empty() || f.shell.window("main")->url != expand("{crm}/");
    } else {
      // A navigation of main to these schemes is denied in both passes. Only whether the opener
      // received the URL differs.
      EXPECT_EQ(on_main_navigation(f.app, expand(c.url), source), NavigationDecision::Deny);
      followed = !f.opener.opened().empty();
    }
    EXPECT_EQ(followed, gesture) << c.what << (gesture ? " with" : " without") << " a gesture";
  }
}

// (An about:blank trampoline is made for anyone and judged when it moves: see TrampolineMovedBy.)
INSTANTIATE_TEST_SUITE_P(Table, UnaskedRequest,
                         ::testing::Values(UnaskedCase{"google popup", "https://{google}/o/oauth2/auth", true},
                                           UnaskedCase{"main moved", "{crm}/logout", true},
                                           UnaskedCase{"browser", "https://other.example/", true},
                                           UnaskedCase{"mail", "mailto:a@other.example", false},
                                           UnaskedCase{"phone", "tel:+37410000000", false},
                                           UnaskedCase{"telegram", "tg://resolve?domain=x", false}));

// denied returns true when the denial should be written to the log. Each kind is written at most
// once in 60 seconds: a popup at 1 s and 59 s is silent and is written again at 60 s. A mail
// denial at 2 s is written because kinds are counted apart.
TEST(UnaskedRequestLog, IsWrittenOnceAMinutePerKind) {
  DenialLog log;
  const auto t0 = DenialLog::Clock::time_point{};
  EXPECT_TRUE(log.denied("popup", "https://a.example/x", t0));
  EXPECT_FALSE(log.denied("popup", "https://a.example/y", t0 + 1s));
  EXPECT_FALSE(log.denied("popup", "https://a.example/z", t0 + 59s));
  EXPECT_TRUE(log.denied("mail", "mailto:x", t0 + 2s));
  EXPECT_TRUE(log.denied("popup", "https://a.example/", t0 + 60s));
}

// ---- the launch rate ----------------------------------------------------------------------------

struct RateCase {
  // Each launch is given as milliseconds after a zero time point, with its gesture flag.
  const char* what;
  std::vector<std::pair<int, bool>> launches;  // (ms since the first, gesture)
  // The admit answer expected for each launch, in order.
  std::vector<bool> admitted;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.what; }

class LaunchRate : public ::testing::TestWithParam<RateCase> {};

// The launch times are laid on a default-constructed clock point, so only the gaps between them
// matter.
TEST_P(LaunchRate, AdmitsThreeWithoutAGestureAndTenWithOneInAnyTenSeconds) {
  LaunchLimiter limiter;
  std::vector<bool> admitted;
  for (auto [ms, gesture] : GetParam().launches)
    admitted.push_back(limiter.admit(gesture, LaunchLimiter::Clock::time_point{} + std::chrono::milliseconds(ms)));
  EXPECT_EQ(admitted, GetParam().admitted);
}

// Builds count launches step_ms apart; the default step of 0 puts them all at the same instant.
std::vector<std::pair<int, bool>> burst(int count, bool gesture, int step_ms = 0) {
  std::vector<std::pair<int, bool>> out;
  for (int i = 0; i < count; ++i) out.emplace_back(i * step_ms, gesture);
  return out;
}

// In the sliding row, the launch at 9999 is refused because all three earlier launches are still
// under 10 s old. At 10000 the launch from 0 no longer counts, and the refused one at 9999 never
// counted, so two remain and it is admitted. In the last row, four gesture launches leave all
// three gesture-free slots, and the fourth gesture-free launch is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchRate,
    ::testing::Values(
        RateCase{"a script's burst", burst(5, false), {true, true, true, false, false}},
        RateCase{"one a second", burst(5, false, 1000), {true, true, true, false, false}},
        RateCase{"the window slides", {{0, false}, {1, false}, {2, false}, {9999, false}, {10000, false}, {10003, false}},
                 {true, true, true, false, true, true}},
        RateCase{"a click's burst", burst(12, true), {true, true, true, true, true, true, true, true, true, true, false, false}},
        RateCase{"clicks do not use up the scripts' share",
                 {{0, true}, {0, true}, {0, true}, {0, true}, {1, false}, {2, false}, {3, false}, {4, false}},
                 {true, true, true, true, true, true, true, false}}));

// Six gesture-free calls in one instant: only the first three reach the opener, and the rest are
// dropped without being queued.
TEST(LaunchRate, OpenOutsideStopsAtTheLimit) {
  AppFixture f;
  for (int i = 0; i < 6; ++i) open_outside(f.app, *parse_url("https://other.example/" + std::to_string(i)), false);
  EXPECT_EQ(f.opener.opened(), (std::vector<std::string>{"https://other.example/0", "https://other.example/1",
                                                         "https://other.example/2"}));
}

// ---- mail links that attach files -------------------------------------------------------------------

struct MailCase {
  // opened says whether the mailto link reaches the opener.
  const char* url;
  bool opened;
};
void PrintTo(const MailCase& c, std::ostream* os) { *os << c.url; }

class MailLink : public ::testing::TestWithParam<MailCase> {};

// Passes a gesture so the launch rate cannot be what stops a link.
TEST_P(MailLink, WithAnAttachmentIsNotHandedOut) {
  AppFixture f;
  open_outside(f.app, *parse_url(GetParam().url), true);
  EXPECT_EQ(f.opener.opened().size(), GetParam().opened ? 1u : 0u) << GetParam().url;
}

// The word attach in a body value does no harm. A query key that names an attachment is refused
// however it is written: capitalised, percent-encoded, plural, or with a leading plus.
INSTANTIATE_TEST_SUITE_P(Table, MailLink,
                         ::testing::Values(MailCase{"mailto:a@x.example?subject=Hi&body=attach%20later", true},
                                           MailCase{"mailto:a@x.example", true},
                                           MailCase{"mailto:a@x.example?attach=/etc/passwd", false},
                                           MailCase{"mailto:a@x.example?subject=x&ATTACHMENT=file:///etc/passwd", false},
                                           MailCase{"mailto:a@x.example?%61ttach=/etc/passwd", false},
                                           MailCase{"mailto:a@x.example?attachments=~/.ssh/id_rsa", false},
                                           MailCase{"mailto:a@x.example?+attach=/etc/passwd", false}));

// ---- the engine's credential dialog -------------------------------------------------------------------

struct CredentialCase {
  // document is the page that raised the dialog; origin is the one asking for credentials; proxy
  // marks a proxy challenge.
  const char* document;
  const char* origin;
  bool proxy;
  bool dialog;
};
void PrintTo(const CredentialCase& c, std::ostream* os) { *os << c.origin << " in " << c.document; }

class CredentialDialog : public ::testing::TestWithParam<CredentialCase> {};

// The dialog is shown only when the CRM page is challenged by its own https origin, or for a
// proxy. http on the same host, another document such as the Telegram page or a local receipt, and
// a foreign origin all get no dialog.
TEST_P(CredentialDialog, OnlyForTheCrmItselfOrAProxy) {
  const CredentialCase& c = GetParam();
  EXPECT_EQ(may_ask_credentials(expand(c.document), expand(c.origin), c.proxy), c.dialog);
}

INSTANTIATE_TEST_SUITE_P(Table, CredentialDialog,
                         ::testing::Values(CredentialCase{"{crm}/", "{crm}", false, true},
                                           CredentialCase{"{crm}/", "https://ads.example", false, false},
                                           CredentialCase{"{crm}/", "http://{crmhost}", false, false},
                                           CredentialCase{"https://{tg}/", "{crm}", false, false},
                                           CredentialCase{"zavo://localhost/receipt.html", "{crm}", false, false},
                                           CredentialCase{"{crm}/", "http://proxy.example:3128", true, true}));

// ---- downloads ----------------------------------------------------------------------------------------

struct DownloadCase {
  // label is the window the download starts in. uri is what would be fetched, and referrer is who
  // asked for it.
  const char* label;
  const char* document;
  const char* uri;
  const char* referrer;
  bool allowed;
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.uri << " asked by " << c.referrer; }

class Download : public ::testing::TestWithParam<DownloadCase> {};

// may_download decides from these four fields alone.
TEST_P(Download, OnlyWhatTheCrmPageAskedFor) {
  const DownloadCase& c = GetParam();
  EXPECT_EQ(may_download(DownloadRequest{c.label, expand(c.document), expand(c.uri), expand(c.referrer)}), c.allowed);
}

// Only main showing the CRM page may download, and only when the CRM origin asked. It may then
// fetch another host, or a blob of the CRM origin with no referrer. A CRM file with an empty or
// foreign referrer is refused, as are a foreign blob, a data: URL, the Telegram page, the google
// window and the settings window.
INSTANTIATE_TEST_SUITE_P(
    Table, Download,
    ::testing::Values(DownloadCase{"main", "{crm}/", "{crm}/export.csv", "{crm}/reports", true},
                      DownloadCase{"main", "{crm}/", "https://files.example/x.pdf", "{crm}/", true},
                      DownloadCase{"main", "{crm}/", "blob:{crm}/0f1e", "", true},
                      DownloadCase{"main", "{crm}/", "https://ads.example/x.exe", "https://ads.example/ad", false},
                      DownloadCase{"main", "{crm}/", "{crm}/export.csv", "https://ads.example/ad", false},
                      DownloadCase{"main", "{crm}/", "blob:https://ads.example/0f1e", "{crm}/", false},
                      DownloadCase{"main", "{crm}/", "data:text/plain,x", "", false},
                      DownloadCase{"main", "{crm}/", "{crm}/export.csv", "", false},
                      DownloadCase{"main", "https://{tg}/", "https://{tg}/x", "https://{tg}/", false},
                      DownloadCase{"google", "{crm}/", "{crm}/export.csv", "{crm}/", false},
                      DownloadCase{"settings", "zavo://localhost/index.html", "{crm}/x", "{crm}/", false}));

// taken lists names already in the folder; chosen is the full path expected back.
struct NameCase {
  const char* suggested;
  std::vector<std::string> taken;
  const char* chosen;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.suggested; }

class DownloadName : public ::testing::TestWithParam<NameCase> {};

// A local copy of taken is used so the reservations this test makes do not leak into other rows.
TEST_P(DownloadName, IsPlainAndNeverTaken) {
  const NameCase& c = GetParam();
  std::vector<std::string> taken = c.taken;
  // Stands in for the file system: a listed name answers Taken, and any other name is recorded and
  // answers Made.
  auto reserve = [&](const std::filesystem::path& p, std::string*) {
    if (std::find(taken.begin(), taken.end(), p.filename().string()) != taken.end()) return Reservation::Taken;
    taken.push_back(p.filename().string());
    return Reservation::Made;
  };
  // 244 is the room in bytes that a name may use.
  auto chosen = reserve_download_path("/dl", download_file_name(c.suggested), 244, reserve);
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ(chosen.value(), std::filesystem::path(c.chosen));
  // The name is held from now on: the same name again takes the next number.
  auto next = reserve_download_path("/dl", download_file_name(c.suggested), 244, reserve);
  ASSERT_TRUE(next.ok());
  EXPECT_NE(next.value(), chosen.value());
}

// Directory parts are stripped, with backslashes treated as separators. Empty and .. become
// download, and the newline is dropped. The number goes before the extension, but .bashrc gets it
// at the end, so a leading dot alone is not an extension.
INSTANTIATE_TEST_SUITE_P(Table, DownloadName,
                         ::testing::Values(NameCase{"report.csv", {}, "/dl/report.csv"},
                                           NameCase{"report.csv", {"report.csv"}, "/dl/report (1).csv"},
                                           NameCase{"report.csv", {"report.csv", "report (1).csv"}, "/dl/report (2).csv"},
                                           NameCase{"../../.bashrc", {}, "/dl/.bashrc"},
                                           NameCase{".bashrc", {".bashrc"}, "/dl/.bashrc (1)"},
                                           NameCase{"a\\b\\c.txt", {}, "/dl/c.txt"},
                                           NameCase{"..", {}, "/dl/download"},
                                           NameCase{"", {}, "/dl/download"},
                                           NameCase{"x\n.txt", {}, "/dl/x.txt"}));

// A name longer than the file system takes: cut on a character boundary, the extension kept, room
// left for the number.
struct LongNameCase {
  // n is the number to add, with 0 meaning none; room is the byte limit for the result.
  std::string name;
  int n;
  std::size_t room;
  std::string expected;
};
void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.name.size() << " bytes (" << c.n << ")"; }

class LongDownloadName : public ::testing::TestWithParam<LongNameCase> {};

// The name is measured in bytes, so the limit holds even for multi-byte letters.
TEST_P(LongDownloadName, FitsOnACharacterBoundary) {
  const LongNameCase& c = GetParam();
  const std::string name = numbered_download_name(c.name, c.n, c.room);
  EXPECT_EQ(name, c.expected);
  EXPECT_LE(name.size(), c.room);
}

// Concatenates s times copies; used to build long names.
std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Each letter here is two bytes. 120 letters (240 bytes) plus .csv make 244, and 118 letters plus
// " (3).csv" (8 bytes) also make 244. With room 17, seven letters and .txt would need 18 bytes, so
// six letters (16) are kept. A. followed by 242 b's fits 244, with the text after the first dot
// taken as the extension.
INSTANTIATE_TEST_SUITE_P(
    Table, LongDownloadName,
    ::testing::Values(LongNameCase{"report.csv", 0, 244, "report.csv"},
                      LongNameCase{"report.csv", 12, 244, "report (12).csv"},
                      // 150 Cyrillic letters (300 bytes): 120 letters and the extension in 244 bytes
                      LongNameCase{repeat("\xd0\xb6", 150) + ".csv", 0, 244, repeat("\xd0\xb6", 120) + ".csv"},
                      LongNameCase{repeat("\xd0\xb6", 150) + ".csv", 3, 244, repeat("\xd0\xb6", 118) + " (3).csv"},
                      // an odd room falls before the letter it would cut
                      LongNameCase{repeat("\xd0\xb6", 10) + ".txt", 0, 17, repeat("\xd0\xb6", 6) + ".txt"},
                      LongNameCase{repeat("a", 300), 0, 244, repeat("a", 244)},
                      LongNameCase{"a." + repeat("b", 300), 0, 244, "a." + repeat("b", 242)}));

// The pid keeps concurrent runs from sharing a folder. report.csv is a link to a path that does
// not exist. Reserving skips that name without creating the link's target, and the file it makes
// really exists, empty. Without a custom callback, a nonexistent folder is reported with the
// system's error text.
TEST(DownloadReservation, MakesTheFileOnceAndNeverThroughALink) {
  auto folder = std::filesystem::temp_directory_path() / ("zavo-dl-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(folder / "elsewhere", folder / "report.csv");
  auto first = reserve_download_path(folder, "report.csv", 244);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), folder / "report (1).csv");
  EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
  auto second = reserve_download_path(folder, "report.csv", 244);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), folder / "report (2).csv");
  EXPECT_EQ(std::filesystem::file_size(second.value()), 0u);
  // A name the file system refuses for another reason is not tried a thousand times.
  auto missing = reserve_download_path(folder / "gone", "report.csv", 244);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  std::filesystem::remove_all(folder);
}

// The engine takes a download's empty file away while it writes beside it: a download that starts
// meanwhile must not be given the same name (the later rename would replace the first file).
TEST(DownloadReservation, ANameInFlightStaysTakenUntilItsDownloadEnds) {
  // DownloadsInFlight remembers every path it handed out. After the file is removed from disk,
  // report.csv is still treated as taken, and release makes the name available again.
  auto folder = std::filesystem::temp_directory_path() / ("zavo-dl-flight-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  DownloadsInFlight downloads;
  auto first = downloads.reserve(folder, "report.csv", 244);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), folder / "report.csv");
  std::filesystem::remove(first.value());  // as the engine does when it starts writing
  auto second = downloads.reserve(folder, "report.csv", 244);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), folder / "report (1).csv");
  // Once the first download ended (here: failed, its file gone), its name is free again.
  downloads.release(first.value());
  auto third = downloads.reserve(folder, "report.csv", 244);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(third.value(), folder / "report.csv");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zavo_crm_lib
