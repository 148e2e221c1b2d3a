// The twelve built-in agents: their ids in the fixed order, and their profiles (display name,
// one-line description, instructions followed by the default-tools text) built on demand in the
// configuration's prompt language. Nothing is cached or stored; every call builds anew. Pure
// functions of their arguments and of the tool list source; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/agent_profile.hpp"
#include "ai/config/prompt_language.hpp"

namespace zelt::agents {

inline constexpr std::string_view kAssistantAgentId = "assistant";
inline constexpr std::string_view kFirstmateAgentId = "firstmate";
inline constexpr std::string_view kScoutAgentId = "scout";
inline constexpr std::string_view kMarketAnalystAgentId = "market-analyst";
inline constexpr std::string_view kResearchAnalystAgentId = "research-analyst";
inline constexpr std::string_view kStrategistAgentId = "strategist";
inline constexpr std::string_view kRiskAgentId = "risk";
inline constexpr std::string_view kPaperExecutorAgentId = "paper-executor";
inline constexpr std::string_view kReviewerAgentId = "reviewer";
inline constexpr std::string_view kEditorAgentId = "editor";
inline constexpr std::string_view kDeveloperAgentId = "developer";
inline constexpr std::string_view kOpsAgentId = "ops";

// The built-in ids in their fixed order; `assistant` (the agent of a session that names none)
// first.
inline constexpr std::array<std::string_view, 12> kBuiltinAgentIds = {
    kAssistantAgentId, kFirstmateAgentId, kScoutAgentId,         kMarketAnalystAgentId,
    kResearchAnalystAgentId, kStrategistAgentId, kRiskAgentId,   kPaperExecutorAgentId,
    kReviewerAgentId,  kEditorAgentId,    kDeveloperAgentId,     kOpsAgentId};

// Whether `id` is one of the twelve built-in ids (byte for byte).
bool is_builtin_agent_id(std::string_view id);

// The default-tools text of `language` with `tool_names` in its place: appended to every built-in
// instruction text.
std::string default_tools_text(config::PromptLanguage language, std::string_view tool_names);

// The twelve built-in profiles in the fixed order and in `language`, each `system_prompt` being the
// instruction text immediately followed by the default-tools text over default_tool_names_text(),
// taken afresh on every call; `api_id` is always absent. The caller owns the list.
std::vector<config::AgentProfile> builtin_agent_profile(config::PromptLanguage language);

// The same with `tool_names` as the tool list.
std::vector<config::AgentProfile> builtin_agent_profile(config::PromptLanguage language, std::string_view tool_names);

// The one built-in profile with `id`, as builtin_agent_profile(language) makes it; nothing for
// any other id. A request resolves its agent this way instead of building all twelve.
std::optional<config::AgentProfile> builtin_agent_profile_with_id(config::PromptLanguage language,
                                                                  std::string_view id);

}  // namespace zelt::agents
