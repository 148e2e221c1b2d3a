// The usage heartbeat: while the server or the panel runs, a small usage event goes to the usage
// service every six hours ("heartbeat" with the installation id, product and version; until the
// service has accepted it once, "profile" with the operating system, architecture and channel
// instead). Switched off by the setting `telemetry_enabled` or PELORA_TELEMETRY_DISABLED.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/core/update/update_settings.hpp"
#include "base/error.hpp"

namespace zelt::core {

inline constexpr std::chrono::seconds kHeartbeatInterval{21600};
inline constexpr std::chrono::seconds kHeartbeatRequestTimeout{5};

// The request body: `event`, `install_id`, `product`, `version`, and with `profile` also `arch`,
// `channel` and `os`; keys in ascending order when written compactly.
nlohmann::json build_heartbeat_body(const UpdateSettings& settings, std::string_view version, bool profile);

// PELORA_TELEMETRY_URL trimmed when not blank, else https://<usage host>/api/telemetry; empty
// when the build names no usage host.
std::string heartbeat_endpoint();

// One report: nothing when disabled, when the settings have no `install_id`, or when there is no
// endpoint; otherwise POSTs the body (bounded by `timeout`) and keeps `telemetry_profile_sent` as
// the reply says (a `need_profile` reply to a heartbeat resends the profile once when
// `allow_resend`). A failure is the transport's text or "telemetry HTTP {}" and changes nothing.
// Blocks the calling thread.
Result<void> send_update_heartbeat(std::string_view version, bool allow_resend,
                                   std::chrono::milliseconds timeout = kHeartbeatRequestTimeout);

// Reports at once, then after every `sleep(kHeartbeatInterval)`; ends when `sleep` gives false.
// Results are dropped.
void heartbeat_loop(std::string_view version, const std::function<bool(std::chrono::seconds)>& sleep);

// Starts the detached heartbeat thread (named "pelora-telemetr", the 15-byte cut of
// "pelora-telemetry") for the life of the process; a thread that cannot start is ignored.
// `event_code` names the starter (1: the foreground server).
void spawn_usage_heartbeat(int event_code, std::string version);

}  // namespace zelt::core
