#include "integration/updater/test_https_server.hpp"

namespace zavo_test {

namespace {

// Only the reason phrase of the status line depends on this; any status not listed still goes out
// with its number and the word "Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

TestHttpsServer::TestHttpsServer(const std::string& cert_file, const std::string& key_file) {
  tls_.use_certificate_chain_file(cert_file);
  tls_.use_private_key_file(key_file, asio::ssl::context::pem);
  // Port 0 lets the system choose a free port, which is why port_ is read back from the acceptor
  // only after listen.
  asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(ep.protocol());
  acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  acceptor_.bind(ep);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { accept_loop(); });
}

TestHttpsServer::~TestHttpsServer() {
  // Set before the wake-up connection, so the accept that it completes sees stopping_ and returns
  // instead of serving it.
  stopping_ = true;
  // Wake the blocking accept with a connection of our own.
  asio::error_code ec;
  asio::ip::tcp::socket wake(io_);
  wake.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
  acceptor_thread_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  // These threads may still be in before_send or a pause, and join waits for each to finish.
  for (auto& t : connections) t.join();
}

std::string TestHttpsServer::url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

void TestHttpsServer::route(const std::string& path, TestResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::vector<std::string> TestHttpsServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Works on a copy taken under the lock, so requests recorded while it counts are not included.
std::size_t TestHttpsServer::count(const std::string& path) {
  std::size_t n = 0;
  for (const auto& r : requests())
    if (r == path) ++n;
  return n;
}

void TestHttpsServer::accept_loop() {
  for (;;) {
    asio::ip::tcp::socket socket(io_);
    asio::error_code ec;
    acceptor_.accept(socket, ec);
    if (stopping_) return;
    // A failed accept is retried rather than ending the loop; only stopping_ ends it.
    if (ec) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
  }
}

void TestHttpsServer::serve(asio::ip::tcp::socket socket) {
  asio::error_code ec;
  asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), tls_);
  stream.handshake(asio::ssl::stream_base::server, ec);
  if (ec) return;
  std::string head;
  asio::read_until(stream, asio::dynamic_buffer(head), "\r\n\r\n", ec);
  if (ec) return;
  auto first_space = head.find(' ');
  auto second_space = head.find(' ', first_space + 1);
  // The path is the text between the first two spaces of the request line: "GET /manifest
  // HTTP/1.1" gives "/manifest", query included.
  std::string path = head.substr(first_space + 1, second_space - first_space - 1);
  TestResponse response;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(path);
    auto it = routes_.find(path);
    if (it != routes_.end()) response = it->second;
    else response.status = 404;
  }
  // Runs outside the lock, so a hook that blocks, as the flow tests do, holds only its own
  // connection.
  if (response.before_send) response.before_send();

  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  for (const auto& [k, v] : response.headers) out += k + ": " + v + "\r\n";
  if (response.chunked) out += "Transfer-Encoding: chunked\r\n";
  else out += "Content-Length: " + std::to_string(response.announced.value_or(response.body.size())) + "\r\n";
  out += "Connection: close\r\n\r\n";
  asio::write(stream, asio::buffer(out), ec);
  // For example, a 300000-byte body with piece 20000 goes out in 15 writes; with piece 0 the whole
  // body is one write, and the max with 1 keeps the step above zero.
  const std::size_t piece = response.piece ? response.piece : std::max<std::size_t>(response.body.size(), 1);
  for (std::size_t pos = 0; !ec && pos < response.body.size(); pos += piece) {
    std::string part = response.body.substr(pos, piece);
    if (response.chunked) {
      char size[32];
      // Each chunk's size is in hex, so a 20000-byte piece is framed as "4e20\r\n".
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      part = size + part + "\r\n";
    }
    asio::write(stream, asio::buffer(part), ec);
    // The pause is skipped once the server is stopping, so destruction does not wait out a
    // trickle.
    if (response.piece_pause.count() > 0 && !stopping_) std::this_thread::sleep_for(response.piece_pause);
  }
  if (!ec && response.chunked) asio::write(stream, asio::buffer(std::string("0\r\n\r\n")), ec);
  stream.shutdown(ec);
}

}  // namespace zavo_test
