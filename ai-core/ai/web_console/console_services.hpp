// The work of other subsystems that the console's configuration operations hand on to: reloading
// the live sessions, the remote channels, the channel actions, the e-mail test and the reload of
// the runtime catalogues. Each is a slot that its owner fills at program start; an empty slot
// answers with a stand-in that does nothing and says so (no session reached, no channel started,
// an action or a test that is not in this build), or with the built-in work where this build has
// it (the sessions' reload notice, the catalogue reload). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"

namespace zelt::web_console {

// How the remote channels are started again after a save.
struct RemoteChannelStart {
  // The main server's port (0 when the caller does not know it).
  std::uint16_t port = 0;
  // Start nothing while the AI switch is off.
  bool require_ai_enabled = false;
  // Start nothing while `remote_enabled` is off, and say so.
  bool skip_when_remote_disabled = false;
};

struct ConsoleServices {
  // Asks every live session to take `config`; the number of sessions reached. Built in: the
  // remote runtime's reload notice to its running turns and web jobs (remote/web_turn.hpp).
  std::function<std::size_t(const config::AiConfig& config)> reload_live_sessions;
  // Whether the remote channels run in this process.
  std::function<bool()> remote_channels_in_process;
  // Starts each enabled channel that is not running yet; the summary text (empty: nothing to say).
  std::function<std::string(const config::AiConfig& config, const RemoteChannelStart& start)> start_remote_channels;
  // Runs a channel action of the action table; its JSON value or its error text. May throw: the
  // caller reports that as a failed task.
  std::function<std::expected<nlohmann::json, std::string>(std::string_view id, const nlohmann::json& params)>
      run_channel_action;
  // Tries SMTP, then IMAP, with the configured settings; the report text (never fails).
  std::function<std::string(const config::AiConfig& config)> test_email_connection;
  // Reloads the catalogue named by `kind` ("mcp", "tools", "skills", "config"; anything else: all);
  // the reply text {"message","ok"}. Built in: reload_runtime_catalogs (catalogs.hpp).
  std::function<Result<std::string>(std::string_view kind)> reload_runtime_catalogs;
};

// The stand-in texts of empty slots.
inline constexpr std::string_view kChannelsNotInBuild = "remote channels are not available in this build; no channel was started";
inline constexpr std::string_view kChannelActionsNotInBuild = "channel actions are not available in this build";
inline constexpr std::string_view kEmailTestNotInBuild = "the e-mail test is not available in this build";

// Changes the installed slots member by member. Program start (tests may change them anywhere).
void update_console_services(const std::function<void(ConsoleServices&)>& change);

// A copy of the installed slots with every empty one replaced by its stand-in.
ConsoleServices console_services();

}  // namespace zelt::web_console
