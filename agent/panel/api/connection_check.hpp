// The connection test of the Connect page: whether the agent answers at the client's address and,
// with a token, whether the token may read the configuration. Blocking; any thread.
#pragma once

#include <string>

namespace zelt::panel {

struct AgentClient;

struct ConnectionOutcome {
  bool ok = false;
  std::string text;  // the localized outcome, naming the base address; or the failing read's error
};

// GET /health; unanswered: `zelt-agent-panel-http-unreachable`. A token that is empty after trimming
// ends there with `zelt-agent-panel-http-ok-no-token`; otherwise the configuration is read once
// (its error returned unchanged) for `zelt-agent-panel-http-ok-authed`. `base` is the client's base
// address without trailing "/".
ConnectionOutcome check_agent_connection(const AgentClient& client);

}  // namespace zelt::panel
