#include "ai/session/context_budget.hpp"

#include <gtest/gtest.h>

#include "ai/config/api_profile.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"

namespace zelt::session {
namespace {

config::ApiProfile profile(std::string id, std::uint32_t window, std::string model = "gpt-4o-mini") {
  auto p = config::new_api_profile(id, id);
  p.base_url = "https://api.example.test/v1";
  p.api_key = "sk-test";
  p.model = std::move(model);
  p.context_window_tokens = window;
  return p;
}

// A session whose fixed prompt is taken as `fixed` (the cached estimate), planning over
// `profiles`.
Session session_with(std::vector<config::ApiProfile> profiles, std::uint32_t fixed, std::uint32_t output = 16384) {
  Session session;
  session.config.api_profiles = std::move(profiles);
  session.config.api_switch_mode = config::ApiSwitchMode::Auto;
  session.config.max_tokens = output;
  session.context_state.fixed_prompt_tokens = fixed;
  return session;
}

// The worked examples of the budgets, one row each.
TEST(ContextBudget, WindowsBudgetsAndLinesFollowTheSmallestUsableProfile) {
  const struct {
    const char* label;
    std::vector<config::ApiProfile> profiles;
    std::uint32_t fixed;
    std::uint32_t output;
    std::size_t target;
    std::uint32_t window;
    std::uint32_t overhead;
    std::uint32_t budget;
    TokenLimit threshold;
    TokenLimit hard;
  } cases[] = {
      {"an unknown model plans with 65536", {profile("a", 0, "mystery-model-x")}, 1000, 16384, 0, 65536, 4096,
       std::min<std::uint32_t>(std::max<std::uint32_t>(26214, (65536 - 16384 - 4096 - 1024) * 8 / 10), 65024),
       {true, 52428 - 4096}, {true, 55705 - 4096}},
      {"windows 200000 and 8192 plan with 8192", {profile("a", 200000), profile("b", 8192)}, 4096, 8192, 0, 8192,
       4096, 3276, {true, 6553 - 4096}, {true, 6963 - 4096}},
      {"a target above the window", {profile("a", 32000)}, 5000, 16384, 50000, 32000, 5000, 27000,
       {true, 25600 - 5000}, {true, 27200 - 5000}},
      {"the worked budget", {profile("a", 128000)}, 6000, 8192, 0, 128000, 6000, 90227, {true, 102400 - 6000},
       {true, 108800 - 6000}},
      {"output 32000 counts as 16384", {profile("a", 200000)}, 4096, 32000, 0, 200000, 4096,
       (200000 - 16384 - 4096 - 1024) * 8 / 10, {true, 160000 - 4096}, {true, 170000 - 4096}},
      {"no usable profile", {}, 4096, 16384, 0, 0, 4096, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto session = session_with(c.profiles, c.fixed, c.output);
    session.config.memory.context_target_tokens = c.target;
    EXPECT_EQ(min_context_window(session), c.window);
    EXPECT_EQ(fixed_context_overhead(session), c.overhead);
    EXPECT_EQ(history_token_budget(session), c.budget);
    EXPECT_EQ(context_pressure_threshold(session), c.threshold);
    EXPECT_EQ(hard_history_limit(session), c.hard);
  }
}

TEST(ContextBudget, TheOverheadAddsTheRuntimeContextAndAConfiguredHardLineIsCapped) {
  auto session = session_with({profile("a", 32000)}, 1000);
  session.context_state.runtime_context_tokens = 300;
  EXPECT_EQ(fixed_context_overhead(session), 4396u);
  session.config.memory.context_hard_tokens = 90000;
  EXPECT_EQ(hard_history_limit(session), (TokenLimit{true, 32000 - 4396}));
  // Without a cached estimate the tool list and the keyed runtime block are estimated now.
  session.context_state.fixed_prompt_tokens.reset();
  session.context_state.cache_key = "k";
  session.context_state.cache_block = std::string(35000, 'x');
  EXPECT_GE(estimate_fixed_prompt_tokens(session), 8250u);
  EXPECT_GE(fixed_context_overhead(session), 8250u + 300u);
}

TEST(ContextBudget, TheStatusTextInBothLanguages) {
  auto session = session_with({profile("a", 1000)}, 4096);
  // About 20000 tokens on a 1000 window: the percentage stops at 999.
  session.mutable_history().push_back(chat::text_message("user", std::string(84000, 'x')));
  session.conversation.rolling_summary = "摘要文字";
  session.conversation.summary_chunks.resize(2);
  session.conversation.decision_log.resize(3);
  const auto current = estimate_tokens(session.history());
  const struct {
    config::PromptLanguage language;
    std::uint8_t soft;
    std::string expected;
  } cases[] = {
      {config::PromptLanguage::Zh, 0,
       fmt::format("🧠 上下文状态\n窗口 1000 · 目标预算 400 · 硬压缩水位 0 · 当前估算 {}（999%）\n消息 1 条 · 滚动摘要 4 字符 · "
                   "摘要溯源 2 段 · 已定决策 3 条\n软水位 1% 只做提示/低价值裁剪，不提前丢历史。\n查看决策：/context "
                   "decisions；查看摘要溯源：/context summary [n]",
                   current)},
      {config::PromptLanguage::En, 99,
       fmt::format("🧠 Context status\nwindow 1000 · target 400 · hard compact water 0 · current {} (999%)\n1 messages · "
                   "rolling summary 4 chars · summary chunks 2 · decisions 3\nSoft water 95% only trims low-value "
                   "context; it never drops history early.\nDecisions: /context decisions; provenance: /context summary "
                   "[n]",
                   current)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    session.config.prompt_language = c.language;
    session.config.memory.context_soft_water_pct = c.soft;
    EXPECT_EQ(format_context_status(session), c.expected);
  }
}

}  // namespace
}  // namespace zelt::session
