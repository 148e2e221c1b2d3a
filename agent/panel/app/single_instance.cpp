#include "agent/panel/app/single_instance.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "agent/core/panel_control.hpp"
#include "base/text_case.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

namespace {

std::atomic<bool> quit_flag{false};

void serve_panel_ipc(int listener, std::chrono::milliseconds read_timeout) {
  base::name_this_thread("panel-single-instance");
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    try {
      std::thread(handle_panel_ipc_connection, fd, read_timeout).detach();
    } catch (...) {
      ::close(fd);
      ::close(listener);
      return;
    }
  }
}

enum class LineRead { Line, End, Failed };

// One line (bytes to and including a line feed, or to the end of the stream) from `fd` through
// `pending`; stops reading once a line is past the limit.
LineRead read_line(int fd, std::string& pending, std::string& line) {
  for (;;) {
    const std::size_t lf = pending.find('\n');
    if (lf != std::string::npos) {
      line = pending.substr(0, lf + 1);
      pending.erase(0, lf + 1);
      return LineRead::Line;
    }
    if (pending.size() > kControlLineLimit) {
      line = pending;
      pending.clear();
      return LineRead::Line;
    }
    char buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LineRead::Failed;
    if (n == 0) {
      if (pending.empty()) return LineRead::End;
      line = std::move(pending);
      pending.clear();
      return LineRead::Line;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool is_quit_line(std::string_view line, std::string_view token) {
  const std::string_view trimmed = base::trim_unicode_space(line);
  constexpr std::string_view kCommand = "quit ";
  if (trimmed.size() != kCommand.size() + token.size()) return false;
  return base::ascii_iequals(trimmed, fmt::format("{}{}", kCommand, token));
}

void handle_panel_ipc_connection(int fd, std::chrono::milliseconds read_timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(read_timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((read_timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string pending;
  std::string line;
  while (read_line(fd, pending, line) == LineRead::Line) {
    if (!base::is_valid_utf8(line) || line.size() > kControlLineLimit) break;
    // The token file is read again for every line: the agent may have written a new one.
    if (is_quit_line(line, core::read_panel_ipc_token())) quit_flag.store(true, std::memory_order_release);
  }
  ::close(fd);
}

bool claim_single_instance(std::uint16_t port, std::chrono::milliseconds read_timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  int error = 0;
  // Connections of an earlier panel left in TIME_WAIT must not block the port; a listening panel
  // still does.
  const int reuse = 1;
  if (fd >= 0) (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (fd < 0) {
    error = errno;
  } else if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    error = errno;
    ::close(fd);
  }
  if (error == EADDRINUSE) {
    std::fputs(fmt::format("Zelt Agent Panel 已在运行（单实例端口 {}）。\n", port).c_str(), stderr);
    return false;
  }
  if (error != 0) {
    std::fputs(fmt::format("Zelt Agent Panel 启动失败：无法监听单实例端口 {}（{}）。\n请检查端口占用与权限。\n", port,
                           std::strerror(error))
                   .c_str(),
               stderr);
    return false;
  }
  try {
    std::thread(serve_panel_ipc, fd, read_timeout).detach();
  } catch (...) {
    // The panel runs on without a control port.
  }
  return true;
}

bool take_quit_request() { return quit_flag.exchange(false); }

}  // namespace zelt::panel
