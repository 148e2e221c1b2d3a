#include "mail/mail_stream.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "base/time.hpp"
#include "log/log.hpp"

namespace zelt::mail {

namespace {

constexpr std::size_t kReaderSize = 8192;

std::string errno_text(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT) return "operation timed out";
  return std::strerror(error);
}

std::string address_text(const sockaddr* address) {
  char host[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return fmt::format("{}:{}", host, ntohs(v4->sin_port));
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
  return fmt::format("[{}]:{}", host, ntohs(v6->sin6_port));
}

timeval timeval_of(std::chrono::milliseconds time) {
  const auto ms = time.count();
  return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
}

// The pending errors of the TLS layer, oldest first, joined by "; ".
std::string openssl_errors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

bool is_dns_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  for (const char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_';
    if (!allowed || ++label > 63) return false;
  }
  return true;
}

bool is_ip_literal(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

struct MailStream::Tls {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  ~Tls() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (context) SSL_CTX_free(context);
  }
};

std::expected<std::vector<ResolvedAddress>, std::string> resolve_mail_host(std::string_view host,
                                                                           std::uint16_t port) {
  std::string name(host);
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = 0;  // any address family
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &found); rc != 0)
    return std::unexpected(fmt::format("DNS 解析失败 {}:{}: {}", host, port, gai_strerror(rc)));
  std::vector<ResolvedAddress> v4, v6;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    ResolvedAddress address;
    std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    address.text = address_text(entry->ai_addr);
    (entry->ai_family == AF_INET ? v4 : v6).push_back(std::move(address));
  }
  freeaddrinfo(found);
  if (v4.empty() && v6.empty()) return std::unexpected(fmt::format("DNS 无结果 {}:{}", host, port));
  for (auto& address : v6) v4.push_back(std::move(address));
  return v4;
}

std::expected<platform::UniqueFd, std::string> connect_address(const ResolvedAddress& address,
                                                               std::chrono::milliseconds timeout) {
  platform::UniqueFd socket(::socket(address.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(errno_text(errno));
  const int flags = fcntl(socket.get(), F_GETFL);
  fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(errno_text(errno));
    pollfd waiting{socket.get(), POLLOUT, 0};
    int ready;
    do ready = poll(&waiting, 1, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return std::unexpected(std::string("connection timed out"));
    if (ready < 0) return std::unexpected(errno_text(errno));
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return std::unexpected(std::string(std::strerror(error)));
  }
  fcntl(socket.get(), F_SETFL, flags);
  return socket;
}

std::expected<platform::UniqueFd, std::string> tcp_connect(std::string_view host, std::uint16_t port,
                                                           const StreamTimeouts& timeouts) {
  auto addresses = resolve_mail_host(host, port);
  if (!addresses) return std::unexpected(std::move(addresses.error()));
  std::string last_failure;
  for (const ResolvedAddress& address : *addresses) {
    auto socket = connect_address(address, timeouts.connect);
    if (!socket) {
      last_failure = fmt::format("{}: {}", address.text, socket.error());
      continue;
    }
    const timeval read = timeval_of(timeouts.read), write = timeval_of(timeouts.write);
    setsockopt(socket->get(), SOL_SOCKET, SO_RCVTIMEO, &read, sizeof read);
    setsockopt(socket->get(), SOL_SOCKET, SO_SNDTIMEO, &write, sizeof write);
    return std::move(*socket);
  }
  return std::unexpected(fmt::format("TCP 连接失败 {}:{}: {}", host, port, last_failure));
}

MailStream::MailStream(platform::UniqueFd socket, std::unique_ptr<Tls> tls)
    : socket_(std::move(socket)), tls_(std::move(tls)) {}
MailStream::MailStream(MailStream&&) noexcept = default;
MailStream& MailStream::operator=(MailStream&&) noexcept = default;
MailStream::~MailStream() {
  tls_.reset();  // the TLS close alert goes out before the socket closes
}

MailStream MailStream::plain(platform::UniqueFd socket) { return MailStream(std::move(socket), nullptr); }

std::expected<MailStream, std::string> tls_connect(platform::UniqueFd socket, std::string_view host, bool verify,
                                                   std::string_view log_target) {
  base::install_crypto_provider();
  const std::string name(host);
  const bool ip = is_ip_literal(name);
  if (!ip && !is_dns_name(name)) return std::unexpected("无效 TLS 主机名: " + name);
  auto tls = std::make_unique<MailStream::Tls>();
  ERR_clear_error();
  tls->context = SSL_CTX_new(TLS_client_method());
  if (!tls->context) return std::unexpected("TLS 初始化失败: " + openssl_errors());
  if (verify) {
    if (SSL_CTX_set_default_verify_paths(tls->context) != 1)
      log::warn(log_target, "加载系统根证书部分失败: " + openssl_errors());
    SSL_CTX_set_verify(tls->context, SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(tls->context, SSL_VERIFY_NONE, nullptr);
  }
  tls->ssl = SSL_new(tls->context);
  if (!tls->ssl) return std::unexpected("TLS 初始化失败: " + openssl_errors());
  if (!ip) SSL_set_tlsext_host_name(tls->ssl, name.c_str());
  if (verify) {
    X509_VERIFY_PARAM* param = SSL_get0_param(tls->ssl);
    const int set = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) : SSL_set1_host(tls->ssl, name.c_str());
    if (set != 1) return std::unexpected("TLS 初始化失败: " + openssl_errors());
  }
  SSL_set_fd(tls->ssl, socket.get());
  if (SSL_connect(tls->ssl) != 1) {
    std::string error = openssl_errors();
    const long verdict = SSL_get_verify_result(tls->ssl);
    if (verdict != X509_V_OK) error += fmt::format(" ({})", X509_verify_cert_error_string(verdict));
    if (error.empty()) error = errno != 0 ? errno_text(errno) : "connection closed";
    SSL_free(tls->ssl);  // no close alert after a failed handshake
    tls->ssl = nullptr;
    return std::unexpected("TLS 握手失败: " + error);
  }
  return MailStream(std::move(socket), std::move(tls));
}

bool MailStream::is_tls() const { return tls_ != nullptr; }

std::expected<void, std::string> MailStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (tls_) {
      ERR_clear_error();
      errno = 0;
      const int written = SSL_write(tls_->ssl, bytes.data(), static_cast<int>(bytes.size()));
      if (written <= 0) {
        std::string error = openssl_errors();
        return std::unexpected(error.empty() ? errno_text(errno) : error);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else {
      const ssize_t written = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (written < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_text(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  return {};
}

std::expected<void, std::string> MailStream::flush() { return {}; }

std::expected<std::size_t, std::string> MailStream::fill() {
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  char chunk[kReaderSize];
  for (;;) {
    if (tls_) {
      ERR_clear_error();
      errno = 0;
      const int got = SSL_read(tls_->ssl, chunk, sizeof chunk);
      const int saved_errno = errno;
      if (got > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return static_cast<std::size_t>(got);
      }
      const int reason = SSL_get_error(tls_->ssl, got);
      if (reason == SSL_ERROR_ZERO_RETURN || (reason == SSL_ERROR_SYSCALL && saved_errno == 0)) return 0;
      std::string error = openssl_errors();
      return std::unexpected(error.empty() ? errno_text(saved_errno) : error);
    }
    const ssize_t got = ::recv(socket_.get(), chunk, sizeof chunk, 0);
    if (got > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(got));
      return static_cast<std::size_t>(got);
    }
    if (got == 0) return 0;
    if (errno == EINTR) continue;
    return std::unexpected(errno_text(errno));
  }
}

std::expected<std::string, std::string> MailStream::read_line() {
  std::size_t searched = start_;
  for (;;) {
    if (const std::size_t end = buffer_.find('\n', searched); end != std::string::npos) {
      std::string line = buffer_.substr(start_, end + 1 - start_);
      start_ = end + 1;
      return line;
    }
    searched = buffer_.size() - start_;  // offset within the buffer after fill() compacts it
    auto got = fill();
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) {
      std::string rest = buffer_.substr(start_);
      start_ = buffer_.size();
      return rest;
    }
  }
}

std::expected<std::string, std::string> MailStream::read_exact(std::size_t count) {
  while (buffer_.size() - start_ < count) {
    auto got = fill();
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return std::unexpected(std::string("connection closed before the end of the data"));
  }
  std::string bytes = buffer_.substr(start_, count);
  start_ += count;
  return bytes;
}

platform::UniqueFd MailStream::release_socket() && {
  buffer_.clear();
  start_ = 0;
  return std::move(socket_);
}

}  // namespace zelt::mail
