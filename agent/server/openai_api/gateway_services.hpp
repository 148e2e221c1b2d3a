// The process-wide services of the gateway engine as the server fills them: the configuration
// loader, the agent profiles, the identity prompt with the project's instructions, the message
// limits of this library, and server mode: a chat runs as a turn of the conversation's pooled
// session (remote/pooled_turn.hpp), and the read-only remote commands answer directly.
#pragma once

#include <functional>
#include <string_view>

#include "ai/provider/gateway/gateway_engine.hpp"

namespace zelt::openai_api {

// A copy of the installed services. Any thread.
provider::GatewayServices gateway_services();

// Changes some members and keeps the others (tests replace the server-mode members). Any thread.
void update_gateway_services(const std::function<void(provider::GatewayServices&)>& change);

}  // namespace zelt::openai_api
