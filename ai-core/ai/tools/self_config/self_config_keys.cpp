#include "ai/tools/self_config/self_config_keys.hpp"

#include <algorithm>
#include <array>

#include "base/utf8.hpp"

namespace zelt::tools {

namespace {

// `telegram_dm_pairing` is not here: turning it off lets unpaired senders talk to the agent in
// private chats, which is the user's decision, never the model's.
constexpr std::array<std::string_view, 41> kKeys = {
    "enabled",
    "temperature",
    "max_tokens",
    "reasoning_effort",
    "api_switch_mode",
    "active_api_id",
    "streaming_enabled",
    "response_cache_enabled",
    "response_cache_max_entries",
    "response_cache_ttl_secs",
    "response_cache_query_ttl_secs",
    "web_search.enabled",
    "web_search.default_provider",
    "web_search.max_results",
    "web_search.fetch_cache_ttl_secs",
    "browser.enabled",
    "browser.headless",
    "browser.timeout_secs",
    "browser.fallback_fetch",
    "remote_enabled",
    "telegram_enabled",
    "wechat_enabled",
    "personal_wechat_enabled",
    "slack_enabled",
    "lark_enabled",
    "discord_enabled",
    "dingtalk_enabled",
    "whatsapp_enabled",
    "matrix_enabled",
    "memory.enabled",
    "memory.keep_recent_turns",
    "memory.summarize_after_turns",
    "memory.max_tool_result_chars",
    "memory.read_inline_chars",
    "memory.max_summary_chars",
    "memory.compact_water_tokens",
    "memory.auto_index_project",
    "memory.retrieval_budget_chars",
    "memory.runtime_ctx_budget_chars",
    "memory.search_top_k",
    "memory.worklog_interval",
};

}  // namespace

std::span<const std::string_view> restricted_self_config_keys() { return kKeys; }

bool is_restricted_self_config_key(std::string_view key) {
  const std::string_view trimmed = base::trim_unicode_space(key);
  if (trimmed.empty()) return false;
  return std::ranges::find(kKeys, trimmed) != kKeys.end();
}

}  // namespace zelt::tools
