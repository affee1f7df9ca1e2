// The CRM probe against a real https server on loopback, with its own test CA.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "app/crm_probe.hpp"
#include "common/logging.hpp"
#include "tls_test_server.hpp"
#include "unit/windows/fixture.hpp"

namespace zavo_crm_lib {
namespace {

using testing::AppFixture;
using testing::FakeWindow;
using testing::TestCertificates;
using testing::TlsTestServer;

// Built on first use as a function-local static, so every test in this binary shares one CA and
// server certificate; SetUp checks that it succeeded.
const TestCertificates& certs() {
  static const TestCertificates c = TestCertificates::make();
  return c;
}

// Each test gets its own TLS server built from the shared certificates; request() points at that
// server and passes the test CA file so the probe's verification accepts it.
class Probe : public ::testing::Test {
 protected:
  // Asserting here stops each test before its body when the certificates could not be made,
  // instead of failing later in less clear ways.
  void SetUp() override { ASSERT_TRUE(certs().ok()) << "openssl could not make the test certificates"; }

  // Defaults to the /auth path and an 8000 ms limit; the failure tests pass 1000 ms so silence
  // ends quickly.
  CrmProbeRequest request(const std::string& path = "/auth", long timeout_ms = 8000) {
    return CrmProbeRequest{server.url(path), timeout_ms, certs().ca_cert.string()};
  }

  TlsTestServer server{certs()};
};

// ---- the request itself -----------------------------------------------------------------------------

struct StatusCase {
  int status;
  const char* reason;
  // Raw header lines, each ending in CRLF; an empty string sends no extra headers.
  const char* headers;
};

// Lets gtest show each parameter by its status code alone.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.status; }

class ProbeStatus : public Probe, public ::testing::WithParamInterface<StatusCase> {};

// Every status in the table, 3xx included, must come back as the answer, and the server must log
// exactly one GET, which shows a Location header is never followed.
TEST_P(ProbeStatus, AnswersTheStatusOfOneGetWithoutFollowingRedirects) {
  server.answer(GetParam().status, GetParam().reason, GetParam().headers, "<html>body</html>");
  auto answer = probe_crm(request());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, GetParam().status) << answer->transport_error;
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /auth HTTP/1.1"});
}

// The 301 points at localhost:1, where a followed redirect could only fail, so the test would
// catch following.
INSTANTIATE_TEST_SUITE_P(Table, ProbeStatus,
                         ::testing::Values(StatusCase{200, "OK", ""}, StatusCase{204, "No Content", ""},
                                           StatusCase{302, "Found", "Location: /auth/sign-in\r\n"},
                                           StatusCase{301, "Moved Permanently", "Location: https://localhost:1/\r\n"},
                                           StatusCase{404, "Not Found", ""},
                                           StatusCase{503, "Service Unavailable", "Retry-After: 5\r\n"}));

// The server accepts but never answers, so the probe ends at its 1000 ms limit with no status and
// a transport error text.
TEST_F(Probe, SilenceEndsWithATransportErrorAtTheTimeLimit) {
  server.keep_silent();
  auto answer = probe_crm(request("/auth", 1000));
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(answer->status);
  EXPECT_FALSE(answer->transport_error.empty());
}

TEST_F(Probe, AServerCertificateOutsideTheTrustedRootsIsNoAnswer) {
  server.answer(200, "OK");
  CrmProbeRequest r = request();
  // An empty ca_file falls back to the built-in roots, so the handshake fails before any request
  // line reaches the server.
  r.ca_file.clear();  // the built-in roots do not know the test CA
  auto answer = probe_crm(r);
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(answer->status);
  EXPECT_FALSE(answer->transport_error.empty());
  EXPECT_TRUE(server.requests().empty());
}

// Starting and destroying a server in an inner scope leaves a port that had a listener a moment
// ago and now has none.
TEST_F(Probe, ARefusedConnectionIsNoAnswer) {
  std::uint16_t closed_port;
  {
    TlsTestServer gone(certs());
    closed_port = gone.port();
  }
  auto answer = probe_crm(CrmProbeRequest{"https://localhost:" + std::to_string(closed_port) + "/auth", 8000,
                                          certs().ca_cert.string()});
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(answer->status);
  EXPECT_FALSE(answer->transport_error.empty());
}

TEST(ProbeRequest, TheCommandAsksTheCrmOriginsAuthWithinEightSeconds) {
  CrmProbeRequest r = default_crm_probe_request();
  EXPECT_EQ(r.url, crm_origin() + "/auth");
  EXPECT_EQ(r.timeout_ms, 8000);
  EXPECT_TRUE(r.ca_file.empty());
}

// ---- the command ---------------------------------------------------------------------------------------

struct Logs {
  // Redirects the log into a string for the fixture's lifetime; the destructor installs an empty
  // sink list, and text() flushes first so buffered lines are included.
  std::ostringstream out;
  Logs() { set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(out)}); }
  ~Logs() { set_log_sinks({}); }
  std::string text() {
    logger()->flush();
    return out.str();
  }
};

class OpenCrm : public Probe {
 protected:
  const std::string connect_page = "zavo://localhost/index.html";
  AppFixture f;
  Logs logs;

  // Builds a call whose caller has the given label and page URL, runs open_crm on the fixture's
  // runtime and blocks on the future for its reply.
  Reply run(const std::string& label, const std::string& url, CrmProbeRequest r) {
    Call call{"open_crm", Json::object(), Caller{label, url}, &f.app};
    return asio::co_spawn(f.runtime.executor(), open_crm(std::move(call), std::move(r)), asio::use_future).get();
  }
};

TEST_F(OpenCrm, A2xxAnswerMovesTheCallingWindowToTheCrm) {
  server.answer(200, "OK");
  f.shell.add_window("main", FakeWindow{connect_page});
  f.shell.add_window("connect", FakeWindow{connect_page});
  Reply r = run("connect", connect_page, request());
  EXPECT_TRUE(r.ok) << r.error_text();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(f.shell.window("connect")->url, crm_origin() + "/");
  EXPECT_EQ(f.shell.window("main")->url, connect_page) << "only the calling window moves";
}

struct FailureCase {
  // Status 0 makes the server keep silent instead of answering.
  int status;  // 0: silence
  const char* reason;
  const char* answer;
  const char* log;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.status; }

class OpenCrmFailures : public OpenCrm, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OpenCrmFailures, KeepTheWindowOnTheConnectPageAndWarn) {
  const FailureCase& c = GetParam();
  // Only the 302 case sends a Location header, matching the status table above.
  if (c.status)
    server.answer(c.status, c.reason, c.status == 302 ? "Location: /auth/sign-in\r\n" : "");
  else
    server.keep_silent();
  f.shell.add_window("main", FakeWindow{connect_page});
  Reply r = run("main", connect_page, request("/auth", 1000));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error_text(), c.answer);
  EXPECT_EQ(f.shell.window("main")->url, connect_page);
  const std::string log = logs.text();
  EXPECT_NE(log.find(c.log), std::string::npos) << log;
  EXPECT_NE(log.find("[warning]"), std::string::npos) << log;
}

// 599 has no standard reason, so the log names it as an unknown status code; silence is matched
// only by its log prefix because the transport error text varies.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenCrmFailures,
    ::testing::Values(FailureCase{302, "Found", "CRM is temporarily unavailable", "CRM answered 302 Found"},
                      FailureCase{404, "Not Found", "CRM is temporarily unavailable", "CRM answered 404 Not Found"},
                      FailureCase{599, "Whatever", "CRM is temporarily unavailable",
                                  "CRM answered 599 <unknown status code>"},
                      FailureCase{0, "", "CRM is unreachable. Check your connection.", "CRM unreachable: "}));

// A caller already on the CRM origin is answered Forbidden before any probe, so the server logs no
// request.
TEST_F(OpenCrm, TheCrmPageItselfIsRefusedAndNoRequestIsSent) {
  server.answer(200, "OK");
  f.shell.add_window("main", FakeWindow{crm_origin() + "/"});
  Reply r = run("main", crm_origin() + "/orders", request());
  EXPECT_EQ(r.error_text(), "Forbidden");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OpenCrm, AFailedNavigationIsTheAnswer) {
  server.answer(200, "OK");
  f.shell.add_window("main", FakeWindow{connect_page});
  // Makes the shell's navigate fail; its text must come back unchanged as the reply's error.
  f.shell.fail("navigate", "the web view is gone");
  Reply r = run("main", connect_page, request());
  EXPECT_EQ(r.error_text(), "the web view is gone");
}

}  // namespace
}  // namespace zavo_crm_lib
