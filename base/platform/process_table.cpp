#include "base/platform/process_table.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace zelt::platform {

namespace {

std::optional<std::uint32_t> decimal(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The socket inodes listening on `port` in one of /proc/net/tcp and tcp6: the local address
// column ends in ":PORT" (hexadecimal) and the state column is 0A (listen).
void listening_inodes(const char* table, std::uint16_t port, std::set<std::string>& inodes) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    if (state == "0A" && local.size() > 5 && std::string_view(local).ends_with(wanted) && inode != "0")
      inodes.insert(inode);
  }
}

bool is_gone(std::uint32_t pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  // A zombie has ended; only its parent can collect it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z';
}

bool wait_gone(std::uint32_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!is_gone(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::poll(nullptr, 0, 20);
  }
  return true;
}

}  // namespace

std::optional<std::string> process_name(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!in || !std::getline(in, name)) return std::nullopt;
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

bool pid_is_agent(std::uint32_t pid) {
  const auto name = process_name(pid);
  return name && name->starts_with("zelt-agent");
}

std::vector<std::uint32_t> listening_pids(std::uint16_t port) {
  std::set<std::string> inodes;
  listening_inodes("/proc/net/tcp", port, inodes);
  listening_inodes("/proc/net/tcp6", port, inodes);
  std::vector<std::uint32_t> pids;
  if (inodes.empty()) return pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  while (const dirent* entry = ::readdir(proc)) {
    const auto pid = decimal(entry->d_name);
    if (!pid || *pid == 0) continue;
    const std::string fd_folder = "/proc/" + std::string(entry->d_name) + "/fd";
    DIR* fds = ::opendir(fd_folder.c_str());
    if (fds == nullptr) continue;  // another user's process, or gone
    while (const dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      char target[128];
      const ssize_t n = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string_view link(target, static_cast<std::size_t>(n));
      if (!link.starts_with("socket:[") || !link.ends_with("]")) continue;
      if (inodes.contains(std::string(link.substr(8, link.size() - 9)))) {
        pids.push_back(*pid);
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

EndOutcome end_process(std::uint32_t pid, std::chrono::milliseconds grace) {
  if (pid == 0) return EndOutcome::NotFound;
  if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) return errno == EPERM ? EndOutcome::NotPermitted : EndOutcome::NotFound;
  if (wait_gone(pid, grace)) return EndOutcome::Ended;
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0 && errno == EPERM) return EndOutcome::NotPermitted;
  wait_gone(pid, std::chrono::seconds(2));
  return EndOutcome::Ended;
}

}  // namespace zelt::platform
