#include "ai/remote/http/remote_listener.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>

#include "base/hash.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {

namespace {

constexpr std::string_view kRemoteListenerLog = "remote.http";
// How long one write waits for the peer to take bytes before the answer is given up.
constexpr int kWriteWaitMs = 30'000;

using TlsContext = std::shared_ptr<SSL_CTX>;

std::string tls_error_text() { return base::openssl_error_text("unknown TLS error"); }

struct BioCloser {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioCloser>;

// Whether the last PEM read ended only because no further section was there.
bool pem_ran_out() {
  const unsigned long code = ERR_peek_last_error();
  const bool ran_out = code == 0 || ERR_GET_REASON(code) == PEM_R_NO_START_LINE;
  if (ran_out) ERR_clear_error();
  return ran_out;
}

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::expected<TlsContext, std::string> build_tls(const std::string& cert_path, const std::string& key_path) {
  ERR_clear_error();
  Bio cert_file(BIO_new_file(cert_path.c_str(), "rb"));
  if (!cert_file) return std::unexpected("证书文件: " + std::string(std::strerror(errno)));
  std::vector<std::unique_ptr<X509, decltype(&X509_free)>> chain;
  while (X509* cert = PEM_read_bio_X509(cert_file.get(), nullptr, nullptr, nullptr))
    chain.emplace_back(cert, X509_free);
  if (!pem_ran_out()) return std::unexpected("证书解析: " + tls_error_text());

  Bio key_file(BIO_new_file(key_path.c_str(), "rb"));
  if (!key_file) return std::unexpected("私钥文件: " + std::string(std::strerror(errno)));
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(key_file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key) {
    // The PEM decoders name a file without any key section in different ways; the file's own
    // markers tell "no key" from "a key that does not read".
    const std::string text = file_text(key_path);
    if (text.find("PRIVATE KEY-----") == std::string::npos) {
      ERR_clear_error();
      return std::unexpected("未找到私钥");
    }
    return std::unexpected("私钥解析: " + tls_error_text());
  }

  TlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context) return std::unexpected("TLS 配置: " + tls_error_text());
  if (chain.empty()) return std::unexpected("TLS 配置: no certificate in the chain");
  if (SSL_CTX_use_certificate(context.get(), chain.front().get()) != 1)
    return std::unexpected("TLS 配置: " + tls_error_text());
  for (std::size_t i = 1; i < chain.size(); ++i) {
    if (SSL_CTX_add1_chain_cert(context.get(), chain[i].get()) != 1)
      return std::unexpected("TLS 配置: " + tls_error_text());
  }
  if (SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1 || SSL_CTX_check_private_key(context.get()) != 1)
    return std::unexpected("TLS 配置: " + tls_error_text());
  return context;
}

bool wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, kWriteWaitMs) > 0;
}

class PlainStream final : public RemoteStream {
 public:
  explicit PlainStream(int fd) : fd_(fd) {}
  std::ptrdiff_t read_some(char* buffer, std::size_t size) override {
    const ssize_t got = ::recv(fd_, buffer, size, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return kWouldBlock;
    return got < 0 ? 0 : got;
  }
  void write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!wait_for(fd_, POLLOUT)) return;
      } else {
        return;
      }
    }
  }

 private:
  int fd_;
};

class TlsStream final : public RemoteStream {
 public:
  TlsStream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  std::ptrdiff_t read_some(char* buffer, std::size_t size) override {
    if (failed_) return 0;
    const int got = SSL_read(ssl_, buffer, static_cast<int>(size));
    if (got > 0) return got;
    const int reason = SSL_get_error(ssl_, got);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) return kWouldBlock;
    failed_ = true;
    ERR_clear_error();
    return 0;
  }
  void write_all(std::string_view bytes) override {
    while (!bytes.empty() && !failed_) {
      const int sent = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      const int reason = SSL_get_error(ssl_, sent);
      const short events = reason == SSL_ERROR_WANT_READ ? POLLIN : reason == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
      if (events == 0 || !wait_for(fd_, events)) {
        failed_ = true;
        ERR_clear_error();
      }
    }
  }

 private:
  int fd_;
  SSL* ssl_;
  bool failed_ = false;
};

std::string peer_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr) return text;
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) != nullptr) return text;
  }
  return "unknown";
}

void serve_connection(int fd, const std::string& peer, const TlsContext& tls, const RemoteFrameOptions& frame) {
  if (tls) {
    SSL* ssl = SSL_new(tls.get());
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1) {
      SSL_set_accept_state(ssl);
      TlsStream stream(fd, ssl);
      serve_remote_webhook_connection(stream, peer, frame.routes ? *frame.routes : remote_routes(), frame);
    }
    // No closing alert: the connection ends with the socket.
    SSL_free(ssl);
  } else {
    PlainStream stream(fd);
    serve_remote_webhook_connection(stream, peer, frame.routes ? *frame.routes : remote_routes(), frame);
  }
  ::close(fd);
}

// The first address of `host`:`port` that binds and listens, or the error of the last try.
std::expected<int, std::string> bind_listener(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) return std::unexpected(std::string(::gai_strerror(resolved)));
  std::string error = "no address";
  int fd = -1;
  for (addrinfo* entry = found; entry != nullptr && fd < 0; entry = entry->ai_next) {
    const int candidate = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
    if (candidate < 0) {
      error = std::strerror(errno);
      continue;
    }
    const int yes = 1;
    ::setsockopt(candidate, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(candidate, entry->ai_addr, entry->ai_addrlen) == 0 && ::listen(candidate, 128) == 0) {
      fd = candidate;
    } else {
      error = std::strerror(errno);
      ::close(candidate);
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) return std::unexpected(error);
  return fd;
}

std::uint16_t bound_port(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  return 0;
}

// One accepted connection, handed to its thread: the socket (the handler closes it) and the peer's
// address as text.
using ConnectionHandler = std::function<void(int fd, const std::string& peer)>;

// The listener thread's body: binds `host`:`port` (a failure is one ERROR line and the thread
// ends; nothing retries), announces "API 已启动: {scheme}://{address}:{port}", then accepts for ever,
// each connection served on a detached thread of its own by `handle`. At most
// `options.max_connections` are served at once; further ones wait in the listen backlog. A
// connection whose thread cannot start is closed with a WARN and the loop goes on.
void run_remote_http_accept_loop(const std::string& host, std::uint16_t port, std::string_view scheme,
                                 const RemoteListenerOptions& options, const ConnectionHandler& handle) {
  const auto listener = bind_listener(host, port);
  if (!listener) {
    log::error(kRemoteListenerLog, "端口 " + std::to_string(port) + " 绑定失败: " + listener.error());
    if (options.on_bound) options.on_bound(0);
    return;
  }
  const std::uint16_t actual = port != 0 ? port : bound_port(*listener);
  log::info(kRemoteListenerLog, "API 已启动: " + std::string(scheme) + "://" + detect_lan_address() + ":" +
                                    std::to_string(actual));
  if (options.on_bound) options.on_bound(actual);
  auto active = std::make_shared<std::atomic<std::size_t>>(0);
  while (true) {
    if (active->load() >= options.max_connections) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    const int fd = ::accept4(*listener, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::string peer = peer_text(address);
    active->fetch_add(1);
    try {
      std::thread([fd, peer = std::move(peer), handle, active] {
        handle(fd, peer);
        active->fetch_sub(1);
      }).detach();
    } catch (const std::system_error& error) {
      active->fetch_sub(1);
      ::close(fd);
      log::warn(kRemoteListenerLog, std::string("连接线程启动失败，已关闭连接: ") + error.what());
    }
  }
}

}  // namespace

bool start_remote_webhook_server(const std::string& bind_host, std::uint16_t port,
                                 const std::optional<std::string>& tls_cert_path,
                                 const std::optional<std::string>& tls_key_path, RemoteListenerOptions options) {
  TlsContext tls;
  if (tls_cert_path && tls_key_path && !tls_cert_path->empty() && !tls_key_path->empty()) {
    auto built = build_tls(*tls_cert_path, *tls_key_path);
    if (built) {
      tls = std::move(*built);
      log::info(kRemoteListenerLog, "TLS 已启用");
    } else {
      log::error(kRemoteListenerLog, "TLS 配置失败: " + built.error() + "，回退到 HTTP");
    }
  }
  try {
    std::thread([bind_host, port, tls, options = std::move(options)] {
      run_remote_http_accept_loop(bind_host, port, tls ? "https" : "http", options,
                                  [tls, frame = options.frame](int fd, const std::string& peer) {
                                    serve_connection(fd, peer, tls, frame);
                                  });
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::string detect_lan_address() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "127.0.0.1";
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in probe{};
  probe.sin_family = AF_INET;
  probe.sin_port = htons(80);
  ::inet_pton(AF_INET, "8.8.8.8", &probe.sin_addr);
  std::string text = "127.0.0.1";
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&probe), sizeof probe) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
    const std::string found = peer_text(local);
    if (found != "unknown") text = found;
  }
  ::close(fd);
  return text;
}

}  // namespace zelt::remote_http
