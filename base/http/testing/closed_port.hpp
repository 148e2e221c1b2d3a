// Test helpers: a loopback port that nothing listens on, for a connection that must be refused
// (its socket stays bound, never listening, for the rest of the process, so no test running beside
// this one can take the port in between), and a free one for a server the test starts. Tests only.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace zelt::http::testing {

// The loopback address of `family` with `port` in `storage`; its length.
inline socklen_t loopback_address(int family, std::uint16_t port, sockaddr_storage& storage) {
  storage = {};
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(port);
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&storage);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a->sin_port = htons(port);
  return sizeof *a;
}

// A socket bound to a loopback port of the kernel's choice (never listening), and that port.
inline std::uint16_t bind_loopback_port(int& fd, int family = AF_INET) {
  fd = ::socket(family, SOCK_STREAM, 0);
  sockaddr_storage storage;
  socklen_t length = loopback_address(family, 0, storage);
  ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  return family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

inline std::uint16_t closed_loopback_port() {
  int fd = -1;
  return bind_loopback_port(fd);
}

// The range the kernel picks ports from by itself: for a bind to port 0 and for the local end of
// an outgoing connection. Debian's default when the setting cannot be read.
inline std::pair<int, int> kernel_port_range() {
  int low = 32768;
  int high = 60999;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d %d", &low, &high) != 2) low = 32768, high = 60999;
    std::fclose(f);
  }
  return {low, high};
}

// Whether a loopback socket can be bound to `port` now.
inline bool loopback_port_bindable(std::uint16_t port, int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_storage storage;
  const socklen_t length = loopback_address(family, port, storage);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0;
  ::close(fd);
  return bound;
}

// A loopback port nothing listens on right now, for a server the test starts itself or as a
// separate program, or for a request that must find nobody there. Two things can take such a
// port between now and that server's bind: another test given the same port, and the kernel
// handing it to a socket of another test that binds port 0 or connects out (the kernel hands a
// released port out again within a few hundred calls; a test's scripted server then answered
// requests meant for nobody). So the port comes from below the kernel's own range, which the
// kernel never picks by itself, and every port handed out is claimed by a file in a folder that
// all test processes share; a port claimed in the last ten minutes is not handed out again.
inline std::uint16_t free_loopback_port(int family = AF_INET) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path claims = fs::temp_directory_path(ec) / "zelt-test-ports";
  fs::create_directories(claims, ec);
  constexpr int kLowest = 10000;
  const int highest = kernel_port_range().first - 1;
  const int span = highest - kLowest + 1;
  // With no room below the kernel's range on this machine, or none of it free: the kernel's choice.
  const auto kernel_choice = [family] {
    int fd = -1;
    const std::uint16_t port = bind_loopback_port(fd, family);
    ::close(fd);
    return port;
  };
  if (span < 1000) return kernel_choice();
  const auto seed = static_cast<unsigned>(::getpid()) * 7919u +
                    static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < span; ++attempt) {
    const auto port = static_cast<std::uint16_t>(kLowest + (seed + static_cast<unsigned>(attempt)) % static_cast<unsigned>(span));
    if (!loopback_port_bindable(port, family)) continue;
    const std::string claim = (claims / std::to_string(port)).string();
    if (const int made = ::open(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); made >= 0) {
      ::close(made);
      return port;
    }
    // A claim of an earlier run is taken over.
    const auto claimed = fs::last_write_time(claim, ec);
    if (!ec && fs::file_time_type::clock::now() - claimed > std::chrono::minutes(10)) {
      fs::last_write_time(claim, fs::file_time_type::clock::now(), ec);
      if (!ec) return port;
    }
  }
  return kernel_choice();
}

}  // namespace zelt::http::testing
