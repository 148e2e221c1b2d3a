// A listen address as the agent's bind texts write it: a numeric IPv4 address, or an IPv6 address
// in square brackets, then a colon and the port. Host names are never resolved.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/platform/unique_fd.hpp"

namespace zelt::core {

// A numeric socket address: an IPv4 address or an IPv6 address (written in brackets) and a port.
struct SocketAddress {
  std::string address;  // without brackets
  std::uint16_t port = 0;
  bool ipv6 = false;

  // "1.2.3.4:80" or "[::1]:80".
  std::string text() const;
  bool operator==(const SocketAddress&) const = default;
};

// Parses "a.b.c.d:port" or "[v6]:port"; host names are not resolved. Errors give the reason.
Result<SocketAddress> parse_socket_address(std::string_view text);

// True for 127.0.0.0/8 and for ::1 exactly (an IPv4-mapped form is not loopback here).
bool is_loopback_bind(const SocketAddress& address);

// A TCP connection to `address` made within `limit` (a non-blocking connect, then left blocking);
// an invalid descriptor when it was refused, failed or took longer.
platform::UniqueFd connect_within(const SocketAddress& address, std::chrono::milliseconds limit);

}  // namespace zelt::core
