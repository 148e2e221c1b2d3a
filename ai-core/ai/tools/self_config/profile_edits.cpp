#include "ai/tools/self_config/profile_edits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "ai/agents/builtin_agents.hpp"
#include "base/ascii_name.hpp"
#include "base/text_case.hpp"
#include "base/unsigned_decimal.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {

namespace {

constexpr std::string_view kEmptyAgentId = "agent_id 不能为空";
constexpr std::string_view kNotABool = "provided string was not `true` or `false`";
constexpr std::size_t kMaxAgentIdLength = 64;

// The answer and the line logged after the save, which is the answer without its mark.
ConfigAnswer done(std::string line) { return ConfigAnswer{fmt::format("✅ {}", line), std::move(line)}; }

bool valid_agent_id(std::string_view id) {
  return id.size() <= kMaxAgentIdLength &&
         std::ranges::all_of(id, [](char c) { return base::is_ascii_name_char(c) || c == '.'; });
}

// Sets an unsigned count no larger than its type from `value`.
template <typename Count>
std::expected<void, std::string> set_count(Count& target, std::string_view value) {
  const auto read = base::read_unsigned_decimal(value, std::numeric_limits<Count>::max());
  if (!read) return std::unexpected(std::string(read.error()));
  target = static_cast<Count>(*read);
  return {};
}

std::expected<void, std::string> set_flag(bool& target, std::string_view value) {
  const auto read = parse_strict_bool(value);
  if (!read) return std::unexpected(std::string(kNotABool));
  target = *read;
  return {};
}

std::expected<void, std::string> set_profile_field(config::ApiProfile& profile, std::string_view field,
                                                   std::string_view value) {
  if (field == "name") profile.name = std::string(value);
  else if (field == "model") profile.model = std::string(value);
  else if (field == "base_url") profile.base_url = std::string(value);
  else if (field == "api_key") profile.api_key = std::string(value);
  else if (field == "enabled") return set_flag(profile.enabled, value);
  else if (field == "gemini_mode") return set_flag(profile.gemini_mode, value);
  else if (field == "priority") return set_count(profile.priority, value);
  else if (field == "max_tokens_per_turn") {
    std::uint32_t limit = 0;
    if (auto set = set_count(limit, value); !set) return set;
    profile.max_tokens_per_turn = limit;
  } else if (field == "token_budget") {
    std::uint64_t budget = 0;
    if (auto set = set_count(budget, value); !set) return set;
    profile.token_budget = budget;
  } else if (field == "max_cost_per_turn_usd") {
    const auto read = base::read_decimal_float(value);
    if (!read) return std::unexpected(std::string(read.error()));
    // No limit (0) for anything not a positive finite amount: an infinite limit is none either,
    // and the file has no way to write one.
    profile.max_cost_per_turn_usd = std::isfinite(*read) && *read > 0 ? *read : 0.0;
  } else if (field == "effort") {
    const std::string word = base::unicode_lower(base::trim_unicode_space(value));
    if (word.empty() || word == "off" || word == "none") profile.effort.reset();
    else if (word == "low") profile.effort = config::Effort::Low;
    else if (word == "medium") profile.effort = config::Effort::Medium;
    else if (word == "high") profile.effort = config::Effort::High;
    else return std::unexpected(fmt::format("未知 effort: {}（可选 none/low/medium/high）", word));
  } else {
    return std::unexpected(fmt::format(
        "未知 API 字段: {}。可选: model/base_url/api_key/name/enabled/priority/gemini_mode/max_tokens_per_turn/"
        "token_budget/effort/max_cost_per_turn_usd",
        field));
  }
  return {};
}

}  // namespace

std::optional<bool> parse_strict_bool(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

ConfigOutcome save_custom_agent(config::AiConfig& config, std::string_view agent_id, std::string_view name,
                                std::string_view description, std::string_view system_prompt,
                                std::string_view api_id) {
  const std::string id = base::trimmed_unicode_space(agent_id);
  if (id.empty()) return std::unexpected(std::string(kEmptyAgentId));
  if (!valid_agent_id(id)) return std::unexpected(std::string("agent_id 只能包含字母/数字/-/_/.（≤64）"));

  auto& customs = config.custom_agents;
  const auto existing = std::ranges::find(customs, id, &config::AgentProfile::id);
  if (existing == customs.end() && agents::is_builtin_agent_id(id))
    return std::unexpected(
        fmt::format("`{}` 是内置 Agent；改人格请用 manage_profile(action=agent_soul)，新建请换一个 id", id));

  const std::string new_name = base::trimmed_unicode_space(name);
  const std::string new_description = base::trimmed_unicode_space(description);
  const bool prompt_given = !base::trim_unicode_space(system_prompt).empty();
  const std::string new_api_id = base::trimmed_unicode_space(api_id);
  if (existing != customs.end()) {
    if (!new_name.empty()) existing->name = new_name;
    if (!new_description.empty()) existing->description = new_description;
    if (prompt_given) existing->system_prompt = std::string(system_prompt);
    if (!new_api_id.empty()) existing->api_id = new_api_id;
  } else {
    config::AgentProfile agent;
    agent.id = id;
    agent.name = new_name.empty() ? id : new_name;
    agent.description = new_description;
    agent.system_prompt = prompt_given ? std::string(system_prompt) : fmt::format("你是 {}，一个自定义 Agent。", id);
    if (!new_api_id.empty()) agent.api_id = new_api_id;
    customs.push_back(std::move(agent));
  }
  return ConfigAnswer{fmt::format("✅ 已保存自定义 Agent `{}`（可在 list_resources(action=agents) 查看）", id),
                      fmt::format("已保存自定义 Agent '{}'", id)};
}

ConfigOutcome delete_custom_agent(config::AiConfig& config, std::string_view agent_id) {
  const std::string id = base::trimmed_unicode_space(agent_id);
  if (id.empty()) return std::unexpected(std::string(kEmptyAgentId));
  if (std::erase_if(config.custom_agents, [&](const config::AgentProfile& agent) { return agent.id == id; }) == 0)
    return std::unexpected(fmt::format("没有自定义 Agent `{}`（内置 Agent 不能删除）", id));
  return ConfigAnswer{fmt::format("✅ 已删除自定义 Agent `{}`", id), fmt::format("已删除自定义 Agent '{}'", id)};
}

ConfigOutcome update_api_profile_field(config::AiConfig& config, std::string_view profile_id, std::string_view field,
                                       std::string_view value) {
  const auto profile = std::ranges::find(config.api_profiles, profile_id, &config::ApiProfile::id);
  if (profile == config.api_profiles.end()) return std::unexpected(fmt::format("未找到 API '{}'", profile_id));
  if (auto set = set_profile_field(*profile, field, value); !set) return std::unexpected(std::move(set.error()));
  return done(fmt::format("已修改 API '{}' 的 {}", profile_id, field));
}

}  // namespace zelt::tools
