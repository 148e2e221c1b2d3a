// The state machine of the self-update: a copy of the update settings, the state of the update
// and the running version. Slow work goes to the update worker; `tick` takes its answers and
// applies the acceptance rules (version order, minimum version, anti-downgrade, anti-replay,
// staged roll-out, dismissed version). One controller per driving thread; not shared.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/core/update/update_manifest.hpp"
#include "agent/core/update/update_settings.hpp"
#include "agent/core/update/update_worker.hpp"

namespace zelt::core {

struct IdleState {};
struct CheckingState {};
struct AvailableState {
  UpdateManifest manifest;
};
struct BusyState {
  UpdateManifest manifest;
  std::string status;  // empty while staging, "正在应用…" while installing
};
struct ReadyState {
  ReadyUpdate ready;
};
struct FailedState {
  std::string message;
};
using UpdateState = std::variant<IdleState, CheckingState, AvailableState, BusyState, ReadyState, FailedState>;

// The manifest passes the anti-downgrade and anti-replay rule against the running version, the
// highest version seen and the last sequence seen.
bool manifest_acceptable(const UpdateManifest& manifest, std::string_view current_version,
                         const std::optional<std::string>& highest_version, const std::optional<std::uint64_t>& last_sequence);

// This installation's place in a staged roll-out: the first 8 bytes of SHA-256(`install_id`),
// big-endian, modulo 100.
unsigned install_bucket(std::string_view install_id);

// The staged update of `ready.json` when it is valid for `current_version`: newer, and its bundle a
// regular file inside the update state folder (canonical paths). An invalid file is deleted.
std::optional<ReadyUpdate> load_ready_update(std::string_view current_version);

// Deletes `ready.json`; failures ignored.
void clear_ready_update();

class UpdateController {
 public:
  using Clock = std::chrono::steady_clock;

  // Settings from `load_update_settings`, state Idle.
  explicit UpdateController(std::string current_version);

  // A staged `ready.json` becomes Ready (prompt raised); else a check when enabled and
  // check_on_startup.
  void restore_at_start();

  // Nothing while the settings' `enabled` is off; with a package staged only the prompt is raised;
  // else a check on the worker (Checking, prompt hidden). A check that cannot be queued is Failed.
  void check_updates_now();
  void start_update_download(UpdateManifest manifest);
  // The first call runs the start-up health check; every call takes the worker's answers.
  void poll_update_state();
  // `poll_update_state`, then a check when the interval since the last answer has passed (the
  // agent's background loop; the panel checks only at start and on the user's word).
  void tick(Clock::time_point now);

  // The user declined `manifest`: its version is saved as the dismissed one, a download under way
  // is abandoned (its answer is dropped), Idle with the prompt hidden.
  void dismiss_update(const UpdateManifest& manifest);
  // The failure was seen: the prompt hidden, and a Failed state becomes Idle.
  void close_update_failure();

  // Installs the Ready package and schedules the restart: the success text
  // "更新已安排（{}），应用退出后完成替换" or the failure text.
  Result<std::string> apply_staged_update();

  void startup_health_check();

  const UpdateState& state() const { return state_; }
  void set_state(UpdateState state) { state_ = std::move(state); }
  UpdateSettings& settings() { return settings_; }
  const std::string& current_version() const { return current_version_; }
  // The current state asks to be shown to the user: raised on entering Available, Ready or
  // Failed, cleared when a download starts or an update is dismissed.
  bool prompt_visible() const { return prompt_visible_; }
  const std::shared_ptr<DownloadProgress>& download_progress() const { return download_progress_; }
  std::optional<Clock::time_point> last_event_at() const { return last_event_at_; }

 private:
  void handle(UpdateEvent event);
  void handle_checked(CheckedEvent event);

  UpdateSettings settings_;
  UpdateState state_ = IdleState{};
  std::string current_version_;
  std::optional<Clock::time_point> last_event_at_;
  std::shared_ptr<DownloadProgress> download_progress_;
  bool prompt_visible_ = false;
  bool startup_checked_ = false;
  bool download_abandoned_ = false;
};

}  // namespace zelt::core
