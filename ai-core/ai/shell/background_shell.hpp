// Background shells: commands that outlast the shell tool's limit. A start passes the same checks
// and boundary as the shell tool, is audited (kind "shell", name "bg_shell"), returns an id at
// once and runs on a worker thread of its own with a cancellation flag of its own, so cancelling
// the turn leaves it running. Each shell records the session that started it, so a session's end
// or a checkpoint restore cancels only that session's shells. Process-wide registries, each behind
// its own lock; records are kept for the life of the process (outputs bounded by the runner).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/config/permission_settings.hpp"
#include "ai/config/terminal_backend_settings.hpp"
#include "ai/permissions/permission_category.hpp"

namespace zelt::shell {

struct BackgroundShellRunning {
  bool operator==(const BackgroundShellRunning&) const = default;
};
struct BackgroundShellExited {
  bool operator==(const BackgroundShellExited&) const = default;
};
struct BackgroundShellFailed {
  std::string message;
  bool operator==(const BackgroundShellFailed&) const = default;
};
using BackgroundShellStatus = std::variant<BackgroundShellRunning, BackgroundShellExited, BackgroundShellFailed>;

struct BackgroundShell {
  std::string id;       // "bg_<n>"
  std::string command;  // the line that runs; for a refused start the command passed in
  std::string stdout_text;
  std::string stderr_text;
  BackgroundShellStatus status;
  std::optional<std::int32_t> exit_code;
  std::uint64_t started_at = 0;  // Unix seconds
  bool reported = false;
  std::optional<std::string> session_id;  // the session that started it

  bool running() const { return std::holds_alternative<BackgroundShellRunning>(status); }
};

struct BackgroundShellRequest {
  std::string command;
  std::optional<std::string> working_folder;
  std::optional<config::TerminalBackendSettings> terminal;
  config::PermissionSet permissions;
  std::optional<permissions::SessionGrants> granted;
  std::optional<std::string> session_id;
};

// The listing order of background shells: the later start first (use with a stable sort, so
// equal start times keep their registry order).
inline bool background_shell_order(const BackgroundShell& a, const BackgroundShell& b) {
  return a.started_at > b.started_at;
}

// Always an id; a refused start is recorded as Failed with the refusal.
std::string spawn_background_shell(const BackgroundShellRequest& request);

// A copy once the shell is no longer Running, or after `wait` a copy still Running; nothing for an
// unknown id. Polls every `poll`; never sleeps holding the lock.
std::optional<BackgroundShell> wait_background_shell(const std::string& id, std::chrono::milliseconds wait,
                                                     std::chrono::milliseconds poll);
std::optional<BackgroundShell> get_background_shell(const std::string& id);
std::vector<BackgroundShell> list_background_shells();

// Finished and not reported; peek leaves them, take marks them reported.
std::vector<BackgroundShell> peek_finished_background_shells();
std::vector<BackgroundShell> take_finished_background_shells();

// Sets the flag of every running shell; the number of them.
std::size_t cancel_all_background_shells();
// Sets the flags of the running shells that `session_id` started; the number of them.
std::size_t cancel_session_background_shells(const std::string& session_id);
// Whether `id` was running (registered) and is now asked to stop.
bool cancel_background_shell(const std::string& id);

}  // namespace zelt::shell
