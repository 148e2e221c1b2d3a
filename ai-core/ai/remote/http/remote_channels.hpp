// Bringing the remote side of the agent up from a configuration: every chat-platform bot whose
// switch is on and whose credentials are filled in, and, at server start only, the remote HTTP
// listener. Each channel starts at most once per process (the registry of channel_start.hpp);
// every call publishes the configuration to the remote runtime first and answers with a one-line
// summary for the user. Logs under "channels". Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"

namespace zelt::remote_http {

struct RemoteStartOptions {
  // The main server's port, 0 when there is none to compare with.
  std::uint16_t main_port = 0;
  // Start the remote HTTP listener too (server start only).
  bool start_http_api = false;
};

// A bot's start routine, given its own copy of the configuration; it runs the bot on threads of
// its own and reports its failures itself.
using RemoteChannelStartRoutine = std::function<void(const config::AiConfig& config)>;

// Fills the start routine of the channel `label` (one of kRemoteChannelLabels but "HTTP API").
// A channel without one is not in this build: its row is skipped without taking its label.
// Program start.
void install_remote_channel_start(std::string_view label, RemoteChannelStartRoutine start);

// Starts what `config` asks for and answers the summary text.
std::string start_remote_channels(const config::AiConfig& config, const RemoteStartOptions& options);

// `start_remote_channels` with the current configuration, its `remote_port` as the main port and
// without the listener: for the channel actions and the channel restart.
std::string start_remote_channels_with_current_config();

}  // namespace zelt::remote_http
