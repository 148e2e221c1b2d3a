#include "agent/core/socket_address.hpp"

#include <arpa/inet.h>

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

}  // namespace zelt::core
