#include "ai/agents/agent_resolution.hpp"

#include <algorithm>
#include <string>

#include "ai/agents/builtin_agents.hpp"
#include "base/utf8.hpp"

namespace zelt::agents {

namespace {

using config::AgentProfile;

template <typename Range, typename Member>
std::optional<AgentProfile> first_with(const Range& profiles, Member member, std::string_view value) {
  auto found = std::find_if(std::begin(profiles), std::end(profiles),
                            [&](const AgentProfile& profile) { return profile.*member == value; });
  if (found == std::end(profiles)) return std::nullopt;
  return *found;
}

}  // namespace

std::optional<AgentProfile> resolve_agent_profile(std::string_view id, std::span<const AgentProfile> custom_agents,
                                                  config::PromptLanguage language) {
  if (auto custom = first_with(custom_agents, &AgentProfile::id, id)) return custom;
  return builtin_agent_profile_with_id(language, id);
}

std::optional<AgentProfile> resolve_agent_profile_or_custom(std::string_view text,
                                                            std::span<const AgentProfile> custom_agents,
                                                            config::PromptLanguage language) {
  // Text typed in a chat may be broken UTF-8; such text matches no id or name after repair either.
  const std::string repaired = base::is_valid_utf8(text) ? std::string(text) : base::decode_utf8_lossy(text);
  const std::string_view wanted = base::trim_unicode_space(repaired);
  if (wanted.empty()) return std::nullopt;
  if (auto by_id = resolve_agent_profile(wanted, custom_agents, language)) return by_id;
  if (auto custom = first_with(custom_agents, &AgentProfile::name, wanted)) return custom;
  return first_with(builtin_agent_profile(language), &AgentProfile::name, wanted);
}

}  // namespace zelt::agents
