#include "ai/session/context_budget.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/failover.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/token_estimate.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "ai/tool_catalog/registry/tool_request_defs.hpp"
#include "base/text_truncate.hpp"

namespace zelt::session {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
// Windows planned with when neither the profile nor the model tells one.
constexpr std::uint32_t kDefaultWindow = 65536;

std::uint32_t sat(std::uint64_t value) { return static_cast<std::uint32_t>(std::min(value, kMax)); }
std::uint32_t sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

std::uint32_t profile_window(const config::ApiProfile& profile) {
  if (profile.context_window_tokens != 0) return profile.context_window_tokens;
  return provider::known_context_window(profile).value_or(kDefaultWindow);
}

// The tool definitions a request of this session offers, as the provider layer builds them.
nlohmann::json request_tool_list(const Session& session) {
  if (const auto services = provider::provider_services(); services->request_tool_definitions)
    return services->request_tool_definitions(provider::provider_settings_for(session.config));
  auto defs = tools::tool_defs_for_request(session.config.max_tier, session.in_english());
  return defs ? std::move(*defs) : nlohmann::json();
}

// A configured limit capped at the window, less the overhead.
std::uint32_t configured_limit(std::uint64_t configured, std::uint32_t window, std::uint32_t overhead) {
  const std::uint32_t capped = window != 0 ? sat(std::min<std::uint64_t>(configured, window)) : sat(configured);
  return sub(capped, overhead);
}

}  // namespace

std::uint32_t estimate_fixed_prompt_tokens(const Session& session) {
  std::uint64_t total = 0;
  if (session.context_state.cache_key) total += provider::estimate_text_tokens(session.context_state.cache_block);
  const auto tools = request_tool_list(session);
  if (!tools.is_null() && !tools.empty()) total += provider::estimate_text_tokens(tools.dump());
  return sat(total);
}

std::uint32_t fixed_context_overhead(const Session& session) {
  const std::uint32_t fixed = session.context_state.fixed_prompt_tokens.value_or(estimate_fixed_prompt_tokens(session));
  return sat(std::uint64_t{std::max<std::uint32_t>(fixed, 4096)} + session.context_state.runtime_context_tokens);
}

std::uint32_t min_context_window(const Session& session) {
  std::optional<std::uint32_t> smallest;
  for (const auto* profile : provider::usable_api_profiles(session.config)) {
    const auto window = profile_window(*profile);
    smallest = smallest ? std::min(*smallest, window) : window;
  }
  return smallest.value_or(0);
}

std::uint32_t history_floor_tokens(std::uint64_t window) { return sat(window * 2) / 5; }

TokenLimit context_pressure_threshold(const Session& session) {
  if (provider::usable_api_profiles(session.config).empty()) return {};
  const std::uint32_t window = min_context_window(session);
  return {true, sub(sat(std::uint64_t{window} * 8) / 10, fixed_context_overhead(session))};
}

std::uint32_t history_token_budget(const Session& session) {
  const std::uint32_t overhead = fixed_context_overhead(session);
  const auto& memory = session.config.memory;
  if (memory.context_target_tokens != 0)
    return configured_limit(memory.context_target_tokens, min_context_window(session), overhead);
  const auto profiles = provider::usable_api_profiles(session.config);
  if (profiles.empty()) return 0;
  std::uint32_t window = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t room = std::numeric_limits<std::uint32_t>::max();
  for (const auto* profile : profiles) {
    const std::uint32_t w = profile_window(*profile);
    const std::uint32_t out = std::min<std::uint32_t>(profile->max_tokens_per_turn.value_or(session.config.max_tokens), 16384);
    window = std::min(window, w);
    room = std::min(room, sub(sub(sub(w, out), overhead), 1024));
  }
  if (window == 0) return 0;
  const std::uint32_t floor = history_floor_tokens(window);
  const std::uint32_t share = sat(std::uint64_t{room} * 8) / 10;
  return std::min(std::max(floor, share), sub(window, 512));
}

TokenLimit hard_history_limit(const Session& session) {
  const std::uint32_t window = min_context_window(session);
  const std::uint64_t hard = session.config.memory.context_hard_tokens;
  if (hard != 0) return {true, configured_limit(hard, window, fixed_context_overhead(session))};
  if (window != 0) return {true, sub(sat(std::uint64_t{window} * 85) / 100, fixed_context_overhead(session))};
  return {};
}

std::string format_context_status(const Session& session) {
  const std::uint32_t window = min_context_window(session);
  const std::uint32_t target = history_token_budget(session);
  const auto hard = hard_history_limit(session);
  const std::uint64_t current = estimate_tokens(session.history());
  const std::uint64_t percent = window == 0 ? 0 : std::min<std::uint64_t>(current * 100 / window, 999);
  const auto soft = std::clamp<unsigned>(session.config.memory.context_soft_water_pct, 1, 95);
  const auto& conversation = session.conversation;
  const auto summary_chars = base::count_chars(conversation.rolling_summary);
  if (session.in_english())
    return fmt::format(
        "🧠 Context status\nwindow {} · target {} · hard compact water {} · current {} ({}%)\n{} messages · rolling "
        "summary {} chars · summary chunks {} · decisions {}\nSoft water {}% only trims low-value context; it never "
        "drops history early.\nDecisions: /context decisions; provenance: /context summary [n]",
        window, target, hard.known ? hard.tokens : 0, current, percent, session.history().size(), summary_chars,
        conversation.summary_chunks.size(), conversation.decision_log.size(), soft);
  return fmt::format(
      "🧠 上下文状态\n窗口 {} · 目标预算 {} · 硬压缩水位 {} · 当前估算 {}（{}%）\n消息 {} 条 · 滚动摘要 {} 字符 · 摘要溯源 {} "
      "段 · 已定决策 {} 条\n软水位 {}% 只做提示/低价值裁剪，不提前丢历史。\n查看决策：/context decisions；查看摘要溯源：/context "
      "summary [n]",
      window, target, hard.known ? hard.tokens : 0, current, percent, session.history().size(), summary_chars,
      conversation.summary_chunks.size(), conversation.decision_log.size(), soft);
}

}  // namespace zelt::session
