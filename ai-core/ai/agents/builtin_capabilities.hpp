// The default capabilities of the built-in agents: the tools seven of them may not use (the editor
// no shell, terminal, tests or web; the read-only scout and risk roles no writes, shell, terminal or
// tests; the four analysis and trading roles no background shell or terminal), written into every
// loaded configuration. Runs on the loading thread, on a configuration no other thread sees yet.
#pragma once

#include "ai/config/agent_task_settings.hpp"

namespace zelt::agents {

// Inserts the default entry of each of the seven agents that has no entry in `capabilities`
// (existing entries are kept as they are), then removes every `write_file` from the `tools_deny`
// of `market-analyst`, `research-analyst`, `strategist` and `paper-executor`, whether their entry
// was new or the user's. Idempotent; cannot fail.
void ensure_builtin_agent_capabilities(config::AgentCapabilityMap& capabilities);

// The default restriction of the built-in "editor" profile, which edits but does not run
// commands, search or browse the web: twelve denied tools, no allowed list, tier or skill list.
config::AgentCapability editor_tool_restriction();

}  // namespace zelt::agents
