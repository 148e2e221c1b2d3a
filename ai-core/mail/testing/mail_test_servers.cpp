#include "mail/testing/mail_test_servers.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <openssl/ssl.h>

#include "base/process.hpp"

namespace zelt::mail::testing {

namespace {

std::string without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

const TestCertificate& test_certificate() {
  static const TestCertificate made = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelt-mail-cert-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path folder = pattern;
    TestCertificate certificate{folder / "cert.pem", folder / "key.pem"};
    base::ProcessCommand command;
    command.program = "openssl";
    command.arguments = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", certificate.key.string(), "-out", certificate.certificate.string(), "-days", "3650",
                         "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"};
    auto run = base::run_captured(command);
    if (!run || !run->status.success()) throw std::runtime_error("openssl could not make the test certificate");
    return certificate;
  }();
  return made;
}

ServerConnection::ServerConnection(int fd) : fd_(fd) {
  const timeval limit{20, 0};  // a client that hangs cannot hold the test binary for ever
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

ServerConnection::~ServerConnection() {
  if (ssl_) {
    SSL_shutdown(static_cast<SSL*>(ssl_));
    SSL_free(static_cast<SSL*>(ssl_));
  }
  if (context_) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
  ::close(fd_);
}

bool ServerConnection::fill() {
  char chunk[8192];
  const int got = ssl_ ? SSL_read(static_cast<SSL*>(ssl_), chunk, sizeof chunk)
                       : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
  if (got <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

std::optional<std::string> ServerConnection::read_line() {
  for (;;) {
    if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end + 1);
      buffer_.erase(0, end + 1);
      return line;
    }
    if (!fill()) return std::nullopt;
  }
}

std::optional<std::string> ServerConnection::read_exact(std::size_t count) {
  while (buffer_.size() < count)
    if (!fill()) return std::nullopt;
  std::string bytes = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return bytes;
}

void ServerConnection::write(std::string_view bytes) {
  if (ssl_) {
    SSL_write(static_cast<SSL*>(ssl_), bytes.data(), static_cast<int>(bytes.size()));
    return;
  }
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

bool ServerConnection::start_tls() {
  buffer_.clear();
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  context_ = context;
  const TestCertificate& certificate = test_certificate();
  if (SSL_CTX_use_certificate_chain_file(context, certificate.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, certificate.key.c_str(), SSL_FILETYPE_PEM) != 1)
    return false;
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd_);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return false;
  }
  ssl_ = ssl;
  return true;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0)
    throw std::runtime_error("loopback listener failed");
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;  // the listener was shut down
      {
        std::lock_guard lock(mu_);
        ++connections_;
      }
      ServerConnection connection(fd);
      handler_(connection);
    }
  });
}

LoopbackServer::~LoopbackServer() {
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

int LoopbackServer::connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

ScriptedSpeaker::ScriptedSpeaker(std::string greeting, Reply reply)
    : server_([this, greeting = std::move(greeting), reply = std::move(reply)](ServerConnection& connection) {
        connection.write(greeting);
        while (auto read = connection.read_line()) {
          const std::string line = without_line_end(*read);
          {
            std::lock_guard lock(mu_);
            lines_.push_back(line);
          }
          const std::optional<std::string> answer = reply(line);
          if (!answer) return;
          connection.write(*answer);
        }
      }) {}

std::vector<std::string> ScriptedSpeaker::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

}  // namespace zelt::mail::testing
