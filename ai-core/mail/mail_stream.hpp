// The connection of the native mail clients: the server's name resolved, a TCP connection with
// time-outs (IPv4 addresses first), optionally wrapped in TLS against the system's root
// certificates, read through one buffered reader of 8192 octets. Blocking; one thread per stream.
// OpenSSL stays in the .cpp file.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/unique_fd.hpp"

namespace zelt::mail {

// One address of a resolved name, with its text ("127.0.0.1:25", "[::1]:25").
struct ResolvedAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string text;
};

// The addresses of `host` and `port`, IPv4 ones first (each family in the resolver's order).
// Errors: "DNS 解析失败 {host}:{port}: {error}", "DNS 无结果 {host}:{port}".
std::expected<std::vector<ResolvedAddress>, std::string> resolve_mail_host(std::string_view host,
                                                                           std::uint16_t port);

// A TCP connection to `address` made within `timeout`, or the system's error text.
std::expected<platform::UniqueFd, std::string> connect_address(const ResolvedAddress& address,
                                                               std::chrono::milliseconds timeout);

struct StreamTimeouts {
  std::chrono::milliseconds connect = std::chrono::seconds(8);  // per address
  std::chrono::milliseconds read{45000};
  std::chrono::milliseconds write{30000};
};

// The connected socket of `host`:`port` with the read and write time-outs set: the first address
// that answers within the connect time-out. Errors: those of resolve_mail_host, and "TCP 连接失败
// {host}:{port}: {address}: {error}" naming the last address tried.
std::expected<platform::UniqueFd, std::string> tcp_connect(std::string_view host, std::uint16_t port,
                                                           const StreamTimeouts& timeouts);

// A plain or TLS connection behind a buffered reader. Move-only; closing happens on destruction.
class MailStream {
 public:
  static MailStream plain(platform::UniqueFd socket);

  MailStream(MailStream&&) noexcept;
  MailStream& operator=(MailStream&&) noexcept;
  ~MailStream();

  bool is_tls() const;

  // Writes all of `bytes`; the system's or the TLS layer's error text.
  std::expected<void, std::string> write_all(std::string_view bytes);
  // TLS records are sent as written; kept so callers state where a flush belongs.
  std::expected<void, std::string> flush();

  // The next line, its "\n" included; an empty text at the end of the stream before any octet.
  // Errors: the system's text ("timed out" after the read time-out).
  std::expected<std::string, std::string> read_line();
  // Exactly `count` octets; the end of the stream before that is an error.
  std::expected<std::string, std::string> read_exact(std::size_t count);

  // The socket of a plain stream, for the STARTTLS upgrade; whatever the reader still buffers is
  // discarded.
  platform::UniqueFd release_socket() &&;

 private:
  struct Tls;
  friend std::expected<MailStream, std::string> tls_connect(platform::UniqueFd socket, std::string_view host,
                                                            bool verify, std::string_view log_target);
  MailStream(platform::UniqueFd socket, std::unique_ptr<Tls> tls);
  std::expected<std::size_t, std::string> fill();

  platform::UniqueFd socket_;
  std::unique_ptr<Tls> tls_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// Wraps `socket` in TLS and completes the handshake: the system's root certificates and the host
// name checked when `verify`, every certificate accepted otherwise; `host` is the server name sent.
// A failure to load the root store is a WARN at `log_target`. Errors: "无效 TLS 主机名: {host}",
// "TLS 初始化失败: {error}", "TLS 握手失败: {error}"; the socket is closed then.
std::expected<MailStream, std::string> tls_connect(platform::UniqueFd socket, std::string_view host, bool verify,
                                                   std::string_view log_target);

}  // namespace zelt::mail
