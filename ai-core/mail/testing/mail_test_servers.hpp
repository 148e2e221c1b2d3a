// Test helpers: small mail speakers on 127.0.0.1 port 0, each serving its connections one after
// another on a thread of its own until destroyed, for what a real mail server (real_mail_servers)
// does not do on request: `LoopbackServer` runs a test's own handler on every connection (a cut
// connection, silence), `ScriptedSpeaker` plays a script of replies (odd greetings, literals,
// refusals). TLS uses a certificate for 127.0.0.1 and localhost made once per process with the
// `openssl` program; the real servers use it too. Tests only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelt::mail::testing {

// The server certificate (self-signed, so it is its own authority) and its key, PEM files.
struct TestCertificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
};
const TestCertificate& test_certificate();

// One accepted connection, plain until start_tls().
class ServerConnection {
 public:
  explicit ServerConnection(int fd);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // The next line with its line end; nothing at the end of the stream or on an error.
  std::optional<std::string> read_line();
  std::optional<std::string> read_exact(std::size_t count);
  void write(std::string_view bytes);
  // The server side of a TLS handshake with the test certificate.
  bool start_tls();
  bool is_tls() const { return ssl_ != nullptr; }

 private:
  bool fill();
  int fd_;
  void* ssl_ = nullptr;  // SSL*
  void* context_ = nullptr;  // SSL_CTX*
  std::string buffer_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(ServerConnection&)>;
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  std::uint16_t port() const { return port_; }
  // Connections accepted so far.
  int connections() const;

 private:
  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mu_;
  int connections_ = 0;  // guarded by mu_
  std::thread thread_;
};

// A speaker that plays a test's script: writes `greeting`, then answers each line it reads with
// what `reply` gives for it (nothing: stays silent; `std::nullopt`: closes the connection). Every
// line read is kept, line end removed.
class ScriptedSpeaker {
 public:
  using Reply = std::function<std::optional<std::string>(const std::string& line)>;
  ScriptedSpeaker(std::string greeting, Reply reply);
  std::uint16_t port() const { return server_.port(); }
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;  // guarded by mu_
  LoopbackServer server_;
};

}  // namespace zelt::mail::testing
