// Turning an agent id, or a display name as a user types it, into the agent's profile: the
// custom agents of the configuration first (so a custom agent with a built-in id replaces the
// built-in), the built-ins of the prompt language second. The configuration's hidden built-in ids
// play no part here; hiding acts only where agents are listed. Pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "ai/config/agent_profile.hpp"
#include "ai/config/prompt_language.hpp"

namespace zelt::agents {

// The first custom agent whose `id` equals `id` byte for byte (no trimming, case counts), else the
// built-in of that id in `language`; absent when neither exists. The built-ins are built only when
// the custom agents hold no match. The caller owns the copy.
std::optional<config::AgentProfile> resolve_agent_profile(std::string_view id,
                                                          std::span<const config::AgentProfile> custom_agents,
                                                          config::PromptLanguage language);

// `text` without surrounding Unicode white space, looked up first as an id (resolve_agent_profile),
// then as the exact `name` of a custom agent, then as the exact display name of a built-in in
// `language` (names of the other language never match). Absent for a blank text or no match.
std::optional<config::AgentProfile> resolve_agent_profile_or_custom(std::string_view text,
                                                                    std::span<const config::AgentProfile> custom_agents,
                                                                    config::PromptLanguage language);

}  // namespace zelt::agents
