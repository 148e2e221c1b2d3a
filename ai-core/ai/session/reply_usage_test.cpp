#include "ai/session/reply_usage.hpp"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/api_profile.hpp"
#include "ai/session/session.hpp"
#include "base/paths.hpp"

namespace zelt::session {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000;

provider::TokenUsage usage_of(std::uint32_t prompt, std::uint32_t completion, std::uint32_t hit, std::uint32_t miss) {
  return {prompt, completion, prompt + completion, hit, miss};
}

config::ApiProfile plan_profile(std::uint64_t limit, std::uint64_t used, std::uint32_t hours, std::uint64_t started) {
  auto profile = config::new_api_profile("p", "Plan");
  config::PlanQuota plan;
  plan.enabled = true;
  plan.limit_tokens = limit;
  plan.used_tokens = used;
  plan.window_hours = hours;
  plan.window_started_at = started;
  profile.plan = plan;
  return profile;
}

TEST(ReplyUsage, TotalsCostAndTheServingProfile) {
  Session session;
  session.config.use_auto_pricing = false;
  session.config.pricing.input_per_1m = 1.0;
  session.config.pricing.output_per_1m = 2.0;
  session.config.pricing.cache_read_multiplier = 0.5;
  auto profile = config::new_api_profile("p", "Served");
  session.config.api_profiles = {profile};
  record_reply_usage(session, usage_of(1'000'000, 1'000'000, 400'000, 600'000), "p", kNow);
  // 400k cached at half price, 600k at full, 1M out at 2.
  EXPECT_DOUBLE_EQ(session.last_reply_cost_usd, 0.2 + 0.6 + 2.0);
  EXPECT_EQ(session.last_profile_id, "p");
  EXPECT_EQ(session.last_profile_name, "Served");
  EXPECT_EQ(session.config.api_profiles[0].total_tokens_used, 2'000'000u);
  EXPECT_EQ(session.turn_usage.calls, 1u);
  EXPECT_EQ(session.turn_usage.prompt_tokens, 1'000'000u);
}

TEST(ReplyUsage, AnUnknownProfileChangesNoProfile) {
  Session session;
  session.config.api_profiles = {config::new_api_profile("p", "P")};
  record_reply_usage(session, usage_of(10, 10, 0, 0), "other", kNow);
  EXPECT_FALSE(session.last_profile_id);
  EXPECT_EQ(session.config.api_profiles[0].total_tokens_used, 0u);
}

TEST(ReplyUsage, LifetimeBudgetNotice) {
  Session session;
  auto profile = config::new_api_profile("p", "Budget");
  profile.token_budget = 100;
  profile.total_tokens_used = 90;
  session.config.api_profiles = {profile};
  record_reply_usage(session, usage_of(5, 5, 0, 0), "p", kNow);
  EXPECT_TRUE(session.config.api_profiles[0].budget_exceeded);
  EXPECT_EQ(session.pending_notice, "⚠ Budget token 预算已用尽 (100 / 100)，已自动停用");
}

TEST(ReplyUsage, PlanNotices) {
  const struct {
    const char* name;
    config::ApiProfile profile;
    std::optional<std::string> notice;
  } cases[] = {
      {"20% left, 5h window started 30 min ago", plan_profile(1000, 800, 5, kNow - 1800),
       "⚠ Plan 套餐剩余 200 / 1000 tokens（5h 窗口，约 5h 后重置，已用 80%）"},
      {"21% left", plan_profile(1000, 790, 5, kNow - 1800), std::nullopt},
      {"used up", plan_profile(1000, 1000, 0, 0), "⚠ Plan 的套餐窗口额度已用尽（1000 tokens），路由会跳过该档案"},
      {"lifetime plan", plan_profile(1000, 900, 0, 0), "⚠ Plan 套餐剩余 100 / 1000 tokens（生命周期，已用 90%）"},
      {"under an hour left", plan_profile(1000, 900, 1, kNow - 3000),
       "⚠ Plan 套餐剩余 100 / 1000 tokens（1h 窗口，约 10min 后重置，已用 90%）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_quota_notice(c.profile, kNow), c.notice);
  }
}

TEST(ReplyUsage, PlanTokensAreWeightedOnlyByAPositiveFiniteMultiplier) {
  for (double multiplier : {0.0, -1.0, std::nan("")}) {
    SCOPED_TRACE(multiplier);
    Session session;
    auto profile = plan_profile(1'000'000, 0, 0, 0);
    profile.plan->multiplier = multiplier;
    session.config.api_profiles = {profile};
    record_reply_usage(session, usage_of(60, 40, 0, 0), "p", kNow);
    EXPECT_EQ(session.config.api_profiles[0].plan->used_tokens, 100u);
  }
  Session session;
  auto profile = plan_profile(1'000'000, 0, 0, 0);
  profile.plan->multiplier = 2.0;
  session.config.api_profiles = {profile};
  record_reply_usage(session, usage_of(60, 40, 0, 0), "p", kNow);
  EXPECT_EQ(session.config.api_profiles[0].plan->used_tokens, 200u);
}

std::vector<nlohmann::json> calibration_lines() {
  std::vector<nlohmann::json> lines;
  std::ifstream in(base::data_dir() / "ai" / "token_calibration.jsonl");
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(ReplyUsage, CalibrationSamples) {
  const auto file = base::data_dir() / "ai" / "token_calibration.jsonl";
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream big(file, std::ios::binary);
    big << std::string(5 * 1024 * 1024, 'x');
  }
  const std::vector<chat::ChatMessage> history{chat::text_message("user", "hi")};
  append_token_calibration("", history, nullptr, usage_of(10, 2, 3, 7), "m", kNow);
  append_token_calibration("a", history, nullptr, usage_of(0, 2, 0, 0), "m", kNow);  // no prompt: nothing
  append_token_calibration("a", history, nullptr, usage_of(10, 2, 3, 7), "m", kNow);
  EXPECT_TRUE(std::filesystem::exists(file.parent_path() / "token_calibration.jsonl.old"));
  const auto lines = calibration_lines();
  ASSERT_EQ(lines.size(), 2u) << "the big file was moved aside first";
  EXPECT_EQ(lines[0].at("est_system"), 0);
  EXPECT_EQ(lines[1].at("est_system"), 1);
  EXPECT_EQ(lines[0].dump(),
            nlohmann::json({{"actual_prompt", 10}, {"cache_hit", 3}, {"cache_miss", 7}, {"completion", 2},
                            {"est_messages", lines[0].at("est_messages")}, {"est_system", 0}, {"est_tools", 0},
                            {"est_total", lines[0].at("est_messages")}, {"model", "m"}, {"ts", kNow}})
                .dump());
  std::filesystem::remove(file);
  std::filesystem::remove(file.parent_path() / "token_calibration.jsonl.old");
}

}  // namespace
}  // namespace zelt::session
