#include "agent/core/panel_control.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/platform/unique_fd.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::core {

namespace {

constexpr int kLimitMs = 2000;

// A non-blocking connect bounded by the limit; the descriptor is left blocking afterwards.
platform::UniqueFd connect_loopback(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return {};
    pollfd p{fd.get(), POLLOUT, 0};
    if (::poll(&p, 1, kLimitMs) != 1) return {};
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return {};
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string read_panel_ipc_token() {
  const auto path = base::data_path("panel.ipc.token");
  if (const auto bytes = base::read_file_bytes(path); bytes && *bytes && base::is_valid_utf8(**bytes)) {
    const std::string_view token = base::trim_unicode_space(**bytes);
    if (!token.empty()) return std::string(token);
  }
  std::string token;
  for (const char c : base::uuid_v4())
    if (c != '-') token += c;
  (void)base::ensure_data_dir();
  (void)base::atomic_write_owner_only(path, token);
  return token;
}

bool request_panel_quit(std::uint16_t port) {
  const platform::UniqueFd fd = connect_loopback(port);
  if (fd.get() < 0) return false;
  timeval limit{kLimitMs / 1000, 0};
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const std::string line = "quit " + read_panel_ipc_token() + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = ::send(fd.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace zelt::core
