#include "mail/testing/mail_test_servers.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/ssl.h>

#include "ai/secret_guard/binary_text.hpp"
#include "base/process.hpp"
#include "base/text_case.hpp"

namespace zelt::mail::testing {

namespace {

std::string without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return std::string(line);
}

std::string between_brackets(std::string_view text) {
  const std::size_t open = text.find('<');
  const std::size_t close = text.find('>', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  return std::string(text.substr(open + 1, close - open - 1));
}

std::string decoded(std::string_view base64) {
  auto bytes = secret_guard::base64_decode(without_line_end(base64));
  return bytes ? *bytes : std::string();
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

void MailStore::add_user(std::string user, std::string password) {
  std::lock_guard lock(mu_);
  passwords_[std::move(user)] = std::move(password);
}

bool MailStore::login(std::string_view user, std::string_view password) const {
  std::lock_guard lock(mu_);
  const auto found = passwords_.find(user);
  return found != passwords_.end() && found->second == password;
}

std::uint32_t MailStore::add_message(std::string data) {
  std::lock_guard lock(mu_);
  const std::uint32_t uid = next_uid_++;
  messages_[uid] = std::move(data);
  return uid;
}

void MailStore::deliver(Delivery delivery) {
  add_message(delivery.data);
  std::lock_guard lock(mu_);
  deliveries_.push_back(std::move(delivery));
}

std::vector<MailStore::Delivery> MailStore::deliveries() const {
  std::lock_guard lock(mu_);
  return deliveries_;
}

std::map<std::uint32_t, std::string> MailStore::messages() const {
  std::lock_guard lock(mu_);
  return messages_;
}

bool MailStore::seen(std::uint32_t uid) const {
  std::lock_guard lock(mu_);
  return seen_.contains(uid);
}

void MailStore::mark_seen(std::uint32_t uid) {
  std::lock_guard lock(mu_);
  seen_.insert(uid);
}

std::vector<std::string> imap_words(std::string_view line) {
  const std::string text = without_line_end(line);
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        word += text[i];
      }
      ++i;
    } else {
      while (i < text.size() && text[i] != ' ') word += text[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

namespace {

void serve_smtp(ServerConnection& connection, MailStore& store, ServerTls tls) {
  if (tls == ServerTls::Implicit && !connection.start_tls()) return;
  connection.write("220 fake.test ESMTP ready\r\n");
  bool authenticated = false;
  MailStore::Delivery delivery;
  const auto authenticate = [&](const std::string& user, const std::string& password) {
    authenticated = store.login(user, password);
    connection.write(authenticated ? "235 2.7.0 Authentication successful\r\n"
                                   : "535 5.7.8 Error: authentication failed\r\n");
  };
  while (auto read = connection.read_line()) {
    const std::string line = without_line_end(*read);
    const std::string verb = base::ascii_lower(line.substr(0, line.find(' ')));
    const std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    if (verb == "ehlo" || verb == "helo") {
      std::string reply = "250-fake.test\r\n";
      if (tls == ServerTls::StartTls && !connection.is_tls()) reply += "250-STARTTLS\r\n";
      reply += "250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n";
      connection.write(reply);
    } else if (verb == "starttls") {
      connection.write("220 2.0.0 Ready to start TLS\r\n");
      if (!connection.start_tls()) return;
    } else if (verb == "auth" && base::ascii_lower(rest.substr(0, 5)) == "plain") {
      std::string token = rest.size() > 6 ? rest.substr(6) : "";
      if (token.empty()) {
        connection.write("334 \r\n");
        token = connection.read_line().value_or("");
      }
      const std::string plain = decoded(token);
      const std::size_t first = plain.find('\0');
      const std::size_t second = plain.find('\0', first + 1);
      if (first == std::string::npos || second == std::string::npos) {
        connection.write("501 malformed\r\n");
        continue;
      }
      authenticate(plain.substr(first + 1, second - first - 1), plain.substr(second + 1));
    } else if (verb == "auth" && base::ascii_lower(rest.substr(0, 5)) == "login") {
      std::string user = rest.size() > 6 ? decoded(rest.substr(6)) : "";
      if (user.empty()) {
        connection.write("334 VXNlcm5hbWU6\r\n");
        user = decoded(connection.read_line().value_or(""));
      }
      connection.write("334 UGFzc3dvcmQ6\r\n");
      authenticate(user, decoded(connection.read_line().value_or("")));
    } else if (verb == "mail") {
      if (!authenticated) {
        connection.write("530 5.7.0 Authentication required\r\n");
        continue;
      }
      delivery = {between_brackets(rest), {}, {}};
      connection.write("250 2.1.0 Ok\r\n");
    } else if (verb == "rcpt") {
      delivery.recipients.push_back(between_brackets(rest));
      connection.write("250 2.1.5 Ok\r\n");
    } else if (verb == "data") {
      connection.write("354 End data with <CR><LF>.<CR><LF>\r\n");
      std::string data;
      while (auto body_line = connection.read_line()) {
        if (*body_line == ".\r\n") break;
        data += body_line->starts_with("..") ? body_line->substr(1) : *body_line;
      }
      delivery.data = std::move(data);
      store.deliver(std::move(delivery));
      delivery = {};
      connection.write("250 2.0.0 Ok: queued\r\n");
    } else if (verb == "rset" || verb == "noop") {
      connection.write("250 2.0.0 Ok\r\n");
    } else if (verb == "quit") {
      connection.write("221 2.0.0 Bye\r\n");
      return;
    } else {
      connection.write("502 5.5.2 Error: command not recognized\r\n");
    }
  }
}

void serve_imap(ServerConnection& connection, MailStore& store, ServerTls tls) {
  if (tls == ServerTls::Implicit && !connection.start_tls()) return;
  connection.write("* OK fake IMAP4rev1 ready\r\n");
  bool logged_in = false;
  while (auto read = connection.read_line()) {
    const std::vector<std::string> words = imap_words(*read);
    if (words.size() < 2) {
      connection.write("* BAD empty command\r\n");
      continue;
    }
    const std::string& tag = words[0];
    const std::string command = base::ascii_lower(words[1]);
    const auto done = [&](std::string_view status) { connection.write(fmt::format("{} {}\r\n", tag, status)); };
    if (command == "capability") {
      connection.write(tls == ServerTls::StartTls && !connection.is_tls() ? "* CAPABILITY IMAP4rev1 STARTTLS\r\n"
                                                                          : "* CAPABILITY IMAP4rev1\r\n");
      done("OK CAPABILITY completed");
    } else if (command == "starttls") {
      done("OK Begin TLS negotiation now");
      if (!connection.start_tls()) return;
    } else if (command == "login" && words.size() >= 4) {
      logged_in = store.login(words[2], words[3]);
      done(logged_in ? "OK LOGIN completed" : "NO [AUTHENTICATIONFAILED] Invalid credentials");
    } else if (!logged_in && command != "logout" && command != "noop") {
      done("NO not logged in");
    } else if (command == "select" || command == "examine") {
      connection.write(fmt::format("* {} EXISTS\r\n* OK [UIDVALIDITY 1] UIDs valid\r\n", store.messages().size()));
      done("OK [READ-WRITE] SELECT completed");
    } else if (command == "status") {
      connection.write(fmt::format("* STATUS INBOX (MESSAGES {})\r\n", store.messages().size()));
      done("OK STATUS completed");
    } else if (command == "uid" && words.size() >= 3 && base::ascii_lower(words[2]) == "search") {
      const bool unseen_only = words.size() >= 4 && base::ascii_lower(words[3]) == "unseen";
      std::string found = "* SEARCH";
      for (const auto& [uid, message] : store.messages())
        if (!unseen_only || !store.seen(uid)) found += fmt::format(" {}", uid);
      connection.write(found + "\r\n");
      done("OK SEARCH completed");
    } else if (command == "uid" && words.size() >= 5 && base::ascii_lower(words[2]) == "fetch") {
      const auto messages = store.messages();
      std::string items;
      for (std::size_t i = 4; i < words.size(); ++i) items += base::ascii_lower(words[i]) + " ";
      std::string_view uids = words[3];
      while (!uids.empty()) {
        const std::size_t comma = uids.find(',');
        const auto uid = static_cast<std::uint32_t>(std::strtoul(std::string(uids.substr(0, comma)).c_str(), nullptr, 10));
        uids = comma == std::string_view::npos ? std::string_view() : uids.substr(comma + 1);
        const auto found = messages.find(uid);
        if (found == messages.end()) continue;
        std::string data = found->second;
        std::string label = "BODY[]";
        if (const std::size_t partial = items.find("<0."); partial != std::string::npos) {
          data = data.substr(0, std::strtoul(items.c_str() + partial + 3, nullptr, 10));
          label = "BODY[]<0>";
        }
        if (items.find("rfc822") != std::string::npos) label = "RFC822";
        if (items.find("peek") == std::string::npos) store.mark_seen(uid);
        std::string fields;
        if (items.find("header.fields") != std::string::npos) {
          const std::size_t end = found->second.find("\r\n\r\n");
          const std::string headers = found->second.substr(0, end == std::string::npos ? 0 : end) + "\r\n\r\n";
          fields = fmt::format("BODY[HEADER.FIELDS (FROM SUBJECT DATE)] {{{}}}\r\n{} ", headers.size(), headers);
        }
        const auto sequence = std::distance(messages.begin(), found) + 1;
        connection.write(fmt::format("* {} FETCH (UID {} {}{} {{{}}}\r\n", sequence, uid, fields, label, data.size()));
        connection.write(data);
        connection.write(")\r\n");
      }
      done("OK FETCH completed");
    } else if (command == "logout") {
      connection.write("* BYE logging out\r\n");
      done("OK LOGOUT completed");
      return;
    } else if (command == "noop") {
      done("OK NOOP completed");
    } else {
      done("BAD unknown command");
    }
  }
}

}  // namespace

FakeSmtpServer::FakeSmtpServer(MailStore& store, ServerTls tls)
    : server_([&store, tls](ServerConnection& connection) { serve_smtp(connection, store, tls); }) {}

FakeImapServer::FakeImapServer(MailStore& store, ServerTls tls)
    : server_([&store, tls](ServerConnection& connection) { serve_imap(connection, store, tls); }) {}

}  // namespace zelt::mail::testing
