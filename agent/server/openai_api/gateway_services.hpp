// The process-wide services of the gateway engine as the server fills them: the configuration
// loader, the agent profiles, the identity prompt with the project's instructions, the message
// limits of this library, and the server-mode seams. The seams of subsystems not in this build
// answer so: the session-pool chat fails every turn with kPoolChatUnavailable, and no slash
// command has a direct reply.
#pragma once

#include <functional>
#include <string_view>

#include "ai/provider/gateway/gateway_engine.hpp"

namespace zelt::openai_api {

inline constexpr std::string_view kPoolChatUnavailable =
    "server-mode chat is not available in this build (no remote session pool)";

// A copy of the installed services. Any thread.
provider::GatewayServices gateway_services();

// Changes some members and keeps the others (the session pool's layer fills `run_pool_chat` and
// `slash_command_reply` at program start). Any thread.
void update_gateway_services(const std::function<void(provider::GatewayServices&)>& change);

}  // namespace zelt::openai_api
