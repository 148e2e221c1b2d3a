#include "agent/core/socket_address.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <charconv>

#include <fmt/format.h>

namespace zelt::core {

std::string SocketAddress::text() const {
  return ipv6 ? fmt::format("[{}]:{}", address, port) : fmt::format("{}:{}", address, port);
}

Result<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress out;
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::unexpected(Error("invalid socket address syntax"));
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    out.ipv6 = true;
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(Error("invalid socket address syntax"));
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  unsigned char bytes[16];
  const std::string host_text(host);
  if (::inet_pton(out.ipv6 ? AF_INET6 : AF_INET, host_text.c_str(), bytes) != 1)
    return std::unexpected(Error("invalid socket address syntax"));
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
    return std::unexpected(Error("invalid socket address syntax"));
  char canonical[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(out.ipv6 ? AF_INET6 : AF_INET, bytes, canonical, sizeof canonical);
  out.address = canonical;
  out.port = static_cast<std::uint16_t>(value);
  return out;
}

bool is_loopback_bind(const SocketAddress& address) {
  if (address.ipv6) return address.address == "::1";
  return address.address.starts_with("127.");
}

platform::UniqueFd connect_within(const SocketAddress& address, std::chrono::milliseconds limit) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(address.port);
    if (::inet_pton(AF_INET6, address.address.c_str(), &a->sin6_addr) != 1) return {};
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(address.port);
    if (::inet_pton(AF_INET, address.address.c_str(), &a->sin_addr) != 1) return {};
    length = sizeof *a;
  }
  platform::UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    if (errno != EINPROGRESS) return {};
    pollfd p{fd.get(), POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return {};
    int error = 0;
    socklen_t error_length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &error_length) != 0 || error != 0) return {};
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace zelt::core
