/*
 * Builds a throwaway certificate authority and a server certificate for localhost by running the
 * openssl command in a fresh temporary folder, then serves HTTPS from an ephemeral loopback port
 * on a background io_context thread. An accept coroutine either parks each new socket unanswered
 * (silent mode) or spawns a serve coroutine. That coroutine completes the TLS handshake, reads the
 * request head, records its first line and writes the canned response. The mutex guards the mode,
 * the response, the recorded lines and the held sockets, because tests call answer, keep_silent
 * and requests from their own thread while the coroutines run on the server thread.
 */
#include "tls_test_server.hpp"

#include <cstdlib>
#include <fstream>

namespace zavo_crm_lib::testing {

namespace fs = std::filesystem;

TestCertificates TestCertificates::make() {
  TestCertificates c;
  // mkdtemp rewrites the trailing six X's in place, which is why the template lives in a writable
  // std::string.
  std::string templ = (fs::temp_directory_path() / "zavo-probe-XXXXXX").string();
  // On failure every path stays empty, so ok() reports false.
  if (!mkdtemp(templ.data())) return c;
  c.dir = templ;
  const std::string d = c.dir.string();
  std::ofstream(c.dir / "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                         "basicConstraints=CA:FALSE\n"
                                         "keyUsage=digitalSignature,keyEncipherment\n"
                                         "extendedKeyUsage=serverAuth\n";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The three commands are chained with && so that a failure stops the rest: a self-signed CA, a
  // localhost request, then the CA signing that request with server.ext.
  const std::string script =
      "cd '" + d + "' && "
      "openssl req -x509" + ec + " -keyout ca.key -out ca.crt -days 2 -subj '/CN=ZAVO probe test CA'"
      " -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' && "
      "openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=localhost' && "
      "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2"
      " -extfile server.ext";
  // The output is discarded, and a nonzero status leaves the certificate paths empty while dir is
  // already set.
  if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0) return c;
  c.ca_cert = c.dir / "ca.crt";
  c.server_cert = c.dir / "server.crt";
  c.server_key = c.dir / "server.key";
  return c;
}

TlsTestServer::TlsTestServer(const TestCertificates& certs) {
  tls_.use_certificate_chain_file(certs.server_cert.string());
  tls_.use_private_key_file(certs.server_key.string(), asio::ssl::context::pem);
  io_.emplace();
  // Port 0 lets the system pick a free port, which is read back on the next line.
  acceptor_ = std::make_unique<asio::ip::tcp::acceptor>(
      *io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  port_ = acceptor_->local_endpoint().port();
  // The coroutine is spawned before the thread starts so that run() has work and does not return
  // at once.
  asio::co_spawn(*io_, accept_loop(), asio::detached);
  thread_ = std::thread([this] { io_->run(); });
}

// Stopping and joining first means no handler runs while the members below are released; resetting
// io_ last destroys pending coroutine frames while tls_ and the mutex still exist.
TlsTestServer::~TlsTestServer() {
  io_->stop();
  thread_.join();
  held_.clear();
  acceptor_.reset();
  io_.reset();  // destroys the unfinished connections while what they use still exists
}

// Built once and sent to every later connection. Each extra header must end in "\r\n". For
// example, answer(204, "No Content") gives "HTTP/1.1 204 No Content\r\nContent-Length:
// 0\r\nConnection: close\r\n\r\n".
void TlsTestServer::answer(int status, std::string reason, std::string headers, std::string body) {
  std::lock_guard lock(mutex_);
  silent_ = false;
  response_ = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

void TlsTestServer::keep_silent() {
  std::lock_guard lock(mutex_);
  silent_ = true;
}

// Uses the name localhost so that the client's hostname check matches the certificate's
// DNS:localhost entry.
std::string TlsTestServer::url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

std::vector<std::string> TlsTestServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

asio::awaitable<void> TlsTestServer::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_->async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    bool silent;
    {
      std::lock_guard lock(mutex_);
      silent = silent_;
      // Parked sockets stay open in held_ until the destructor, so the client waits on a
      // connection that never answers.
      if (silent) held_.push_back(std::make_shared<asio::ip::tcp::socket>(std::move(socket)));
    }
    if (!silent) asio::co_spawn(*io_, serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> TlsTestServer::serve(asio::ip::tcp::socket socket) {
  asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), tls_);
  auto token = asio::experimental::as_tuple(asio::use_awaitable);
  auto [hs] = co_await stream.async_handshake(asio::ssl::stream_base::server, token);
  if (hs) co_return;  // the client refused the certificate, or went away
  std::string head;
  // Only the head up to the blank line is read; any body the client sends is ignored.
  auto [rd, n] = co_await asio::async_read_until(stream, asio::dynamic_buffer(head), "\r\n\r\n", token);
  if (rd) co_return;
  std::string response;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(head.substr(0, head.find("\r\n")));
    // Copied under the lock so that a concurrent answer() cannot change the text during the write.
    response = response_;
  }
  // With the as_tuple token, a failed write or shutdown comes back as a value rather than an
  // exception, and the coroutine simply ends.
  co_await asio::async_write(stream, asio::buffer(response), token);
  co_await stream.async_shutdown(token);
}

}  // namespace zavo_crm_lib::testing
