// Test helpers: mail servers on 127.0.0.1 port 0, each serving its connections one after another
// on a thread of its own until destroyed. `LoopbackServer` runs a test's own handler on every
// connection (for refusals and odd replies); `FakeSmtpServer` takes mail (EHLO, STARTTLS, AUTH
// PLAIN and LOGIN, MAIL, RCPT, DATA) into a `MailStore`; `FakeImapServer` serves that store's
// INBOX (CAPABILITY, STARTTLS, LOGIN, SELECT, STATUS, UID SEARCH, UID FETCH, LOGOUT). TLS uses a
// certificate for 127.0.0.1 and localhost made once per process with the `openssl` program.
// Tests only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// The accounts and the one INBOX the fake servers share. Thread-safe.
class MailStore {
 public:
  struct Delivery {
    std::string sender;
    std::vector<std::string> recipients;
    std::string data;  // the message as sent, dot-stuffing undone, without the final ".\r\n"
  };

  void add_user(std::string user, std::string password);
  bool login(std::string_view user, std::string_view password) const;
  // Adds a message to the INBOX; its UID (1, 2, …).
  std::uint32_t add_message(std::string data);
  void deliver(Delivery delivery);

  std::vector<Delivery> deliveries() const;
  // UID → message.
  std::map<std::uint32_t, std::string> messages() const;
  bool seen(std::uint32_t uid) const;
  void mark_seen(std::uint32_t uid);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> passwords_;
  std::map<std::uint32_t, std::string> messages_;
  std::set<std::uint32_t> seen_;
  std::vector<Delivery> deliveries_;
  std::uint32_t next_uid_ = 1;
};

// Plain text with STARTTLS offered, or TLS from the first octet.
enum class ServerTls { StartTls, Implicit };

class FakeSmtpServer {
 public:
  FakeSmtpServer(MailStore& store, ServerTls tls);
  std::uint16_t port() const { return server_.port(); }

 private:
  LoopbackServer server_;
};

class FakeImapServer {
 public:
  FakeImapServer(MailStore& store, ServerTls tls);
  std::uint16_t port() const { return server_.port(); }

 private:
  LoopbackServer server_;
};

// The words of an IMAP command line after its tag: atoms and quoted strings (escapes undone).
std::vector<std::string> imap_words(std::string_view line);

}  // namespace zelt::mail::testing
