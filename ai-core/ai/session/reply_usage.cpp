#include "ai/session/reply_usage.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/ledgers/model_prices.hpp"
#include "ai/provider/ledgers/plan_ledger.hpp"
#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_usage.hpp"
#include "ai/provider/token_estimate.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tool_catalog/registry/tool_request_defs.hpp"
#include "base/paths.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::uintmax_t kCalibrationRotateBytes = 4u * 1024u * 1024u;

config::ApiProfile* find_profile(config::AiConfig& config, std::string_view id) {
  for (auto& profile : config.api_profiles)
    if (profile.id == id) return &profile;
  return nullptr;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void log_cache_report(const provider::TokenUsage& usage) {
  const std::uint64_t sum = std::min<std::uint64_t>(
      std::uint64_t{usage.prompt_cache_hit_tokens} + usage.prompt_cache_miss_tokens,
      std::numeric_limits<std::uint32_t>::max());
  if (sum > 0) {
    const double base = static_cast<double>(std::max<std::uint64_t>(sum, usage.prompt_tokens));
    const double percent = static_cast<double>(usage.prompt_cache_hit_tokens) / base * 100.0;
    log::info("ai.usage", fmt::format("前缀缓存命中 {:.0f}%（hit {} / miss {} tok）", percent,
                                      usage.prompt_cache_hit_tokens, usage.prompt_cache_miss_tokens));
  }
}

}  // namespace

std::optional<std::string> plan_quota_notice(const config::ApiProfile& profile, std::uint64_t now) {
  if (!profile.plan || !profile.plan->enabled || profile.plan->limit_tokens == 0) return std::nullopt;
  const auto& plan = *profile.plan;
  const std::uint64_t window_secs = std::uint64_t{plan.window_hours} * 3600;
  const bool expired = plan.window_hours > 0 && plan.window_started_at > 0 && now >= plan.window_started_at + window_secs;
  const std::uint64_t used = expired ? 0 : plan.used_tokens;
  const std::uint64_t remaining = used >= plan.limit_tokens ? 0 : plan.limit_tokens - used;
  if (remaining == 0)
    return fmt::format("⚠ {} 的套餐窗口额度已用尽（{} tokens），路由会跳过该档案", profile.name, plan.limit_tokens);
  const std::uint64_t left_percent = remaining * 100 / plan.limit_tokens;
  if (left_percent > 20) return std::nullopt;
  std::string window;
  if (plan.window_hours > 0) {
    const std::uint64_t end = plan.window_started_at + window_secs;
    const std::uint64_t r = end > now ? end - now : 0;
    window = r < 3600 ? fmt::format("{}h 窗口，约 {}min 后重置", plan.window_hours, (r + 59) / 60)
                      : fmt::format("{}h 窗口，约 {}h 后重置", plan.window_hours, (r + 3599) / 3600);
  } else {
    window = "生命周期";
  }
  return fmt::format("⚠ {} 套餐剩余 {} / {} tokens（{}，已用 {}%）", profile.name, remaining, plan.limit_tokens, window,
                     100 - left_percent);
}

void append_token_calibration(std::string_view system_prompt, std::span<const chat::ChatMessage> history,
                              const nlohmann::json& tool_definitions, const provider::TokenUsage& usage,
                              std::string_view model, std::uint64_t now) {
  if (usage.prompt_tokens == 0) return;
  const std::uint64_t est_system = provider::estimate_text_tokens(system_prompt);
  const std::uint64_t est_tools =
      tool_definitions.is_null() ? 0 : provider::estimate_text_tokens(tool_definitions.dump());
  const std::uint64_t est_messages = estimate_tokens(history);
  nlohmann::json line = {
      {"actual_prompt", usage.prompt_tokens},
      {"cache_hit", usage.prompt_cache_hit_tokens},
      {"cache_miss", usage.prompt_cache_miss_tokens},
      {"completion", usage.completion_tokens},
      {"est_messages", est_messages},
      {"est_system", est_system},
      {"est_tools", est_tools},
      {"est_total", est_system + est_tools + est_messages},
      {"model", std::string(model)},
      {"ts", now},
  };
  std::error_code ec;
  const auto dir = base::data_dir() / "ai";
  std::filesystem::create_directories(dir, ec);
  const auto path = dir / "token_calibration.jsonl";
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > kCalibrationRotateBytes)
    std::filesystem::rename(path, dir / "token_calibration.jsonl.old", ec);
  std::ofstream out(path, std::ios::app | std::ios::binary);
  if (out) out << line.dump() << '\n';
}

provider::ModelPricing session_model_pricing(const Session& session) {
  const auto& config = session.config;
  const config::ApiProfile* active = nullptr;
  for (const auto& profile : config.api_profiles)
    if (profile.id == config.active_api_id) {
      active = &profile;
      break;
    }
  return provider::pricing_for_call(config.use_auto_pricing, config.pricing, active);
}

void record_reply_usage(Session& session, const provider::TokenUsage& usage, std::string_view profile_id,
                        std::uint64_t now) {
  auto& config = session.config;
  log_cache_report(usage);
  if (const auto* profile = find_profile(config, profile_id)) {
    session.last_profile_id = profile->id;
    session.last_profile_name = profile->name;
  }
  if (usage.prompt_cache_hit_tokens > 0)
    log::info("ai.usage", fmt::format("prompt cache hit {} / miss {} tokens", usage.prompt_cache_hit_tokens,
                                      usage.prompt_cache_miss_tokens));

  // Cost, by the prices of the active profile's model or the configured ones.
  const auto cost = add_usage_to_session_ledger(session, usage, session_model_pricing(session));
  session.last_reply_usage = usage;
  session.last_reply_cost_usd = cost;
  session.turn_usage.prompt_tokens += usage.prompt_tokens;
  session.turn_usage.completion_tokens += usage.completion_tokens;
  session.turn_usage.estimated_cost_usd += cost;
  session.turn_usage.calls += 1;

  if (config.project_root) {
    if (auto recorded = services_of(session).record_org_usage(session, std::nullopt, usage.total_tokens, cost);
        !recorded)
      log::warn("ai.org", fmt::format("记录 org 用量失败: {}", recorded.error().message));
  }

  auto* profile = find_profile(config, profile_id);
  if (config.task.token_calibration) {
    nlohmann::json tools = nullptr;
    if (auto defs = tools::tool_defs_for_request(config.max_tier, session.in_english())) tools = std::move(*defs);
    append_token_calibration(session.last_system_prompt, session.history(), tools, usage,
                             profile ? std::string_view(profile->model) : std::string_view(), now);
  }
  if (!profile) return;

  profile->total_tokens_used = saturating_add(profile->total_tokens_used, usage.total_tokens);
  if (profile->plan) {
    provider::record_plan_usage(profile->id, usage.total_tokens, cost, now);
    auto& plan = *profile->plan;
    if (plan.enabled && plan.limit_tokens > 0) {
      provider::roll_plan_window(plan, now);
      plan.used_tokens = saturating_add(plan.used_tokens, provider::plan_quota_tokens(plan, usage.total_tokens));
    }
  }
  if (profile->token_budget && profile->total_tokens_used >= *profile->token_budget) {
    profile->budget_exceeded = true;
    session.pending_notice = fmt::format("⚠ {} token 预算已用尽 ({} / {})，已自动停用", profile->name,
                                         profile->total_tokens_used, *profile->token_budget);
  }
  if (profile->plan && profile->plan->enabled && profile->plan->limit_tokens > 0) {
    const auto& plan = *profile->plan;
    provider::record_plan_quota_usage(profile->id, plan.used_tokens, plan.window_started_at,
                                      provider::plan_quota_granularity(plan.limit_tokens));
    if (auto notice = plan_quota_notice(*profile, now)) session.pending_notice = std::move(notice);
  }
}

void record_reply_usage(Session& session, const provider::TokenUsage& usage, std::string_view profile_id) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  record_reply_usage(session, usage, profile_id, secs > 0 ? static_cast<std::uint64_t>(secs) : 0);
}

}  // namespace zelt::session
