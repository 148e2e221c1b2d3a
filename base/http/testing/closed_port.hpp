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
#include <filesystem>
#include <string>
#include <system_error>

namespace zelt::http::testing {

// A socket bound to a loopback port of the kernel's choice (never listening), and that port.
inline std::uint16_t bind_loopback_port(int& fd, int family = AF_INET) {
  fd = ::socket(family, SOCK_STREAM, 0);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *a;
  }
  ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  return family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

inline std::uint16_t closed_loopback_port() {
  int fd = -1;
  return bind_loopback_port(fd);
}

// A loopback port nothing listens on right now (the kernel's choice for port 0, released again),
// for a server the test starts itself or as a separate program. Between the release and that
// server's bind, the kernel may hand the same port to a test running beside this one: one server
// then fails to bind and the other answers both tests' requests. So every port handed out is
// claimed by a file in a folder that all test processes share, and a port claimed in the last ten
// minutes is not handed out again.
inline std::uint16_t free_loopback_port(int family = AF_INET) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path claims = fs::temp_directory_path(ec) / "zelt-test-ports";
  fs::create_directories(claims, ec);
  std::uint16_t port = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = -1;
    port = bind_loopback_port(fd, family);
    ::close(fd);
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
  return port;
}

}  // namespace zelt::http::testing
