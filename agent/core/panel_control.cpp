#include "agent/core/panel_control.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "agent/core/socket_address.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/platform/unique_fd.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::core {

namespace {

constexpr std::chrono::milliseconds kLimit{2000};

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
  const platform::UniqueFd fd = connect_within(SocketAddress{"127.0.0.1", port, false}, kLimit);
  if (fd.get() < 0) return false;
  timeval limit{static_cast<time_t>(kLimit.count() / 1000), 0};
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
