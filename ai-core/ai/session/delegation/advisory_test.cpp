#include "ai/session/delegation/advisory.hpp"

#include <memory>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/session/delegation/authorization.hpp"
#include "ai/session/delegation/delegation_services.hpp"
#include "ai/session/session.hpp"

namespace zelt::delegation {
namespace {

class Estimate final : public DelegationServices {
 public:
  std::optional<SizeEstimate> size;
  std::optional<SizeEstimate> estimate_tool_calls(std::string_view) override { return size; }
};

std::string han(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "字";
  return s;
}

TEST(DelegationAdvisoryTest, Warnings) {
  const std::string zh_calls =
      "⚠ 粗略预估 {}–{} 次工具（点估计 {}，置信度 {}），明显超过本次预算 {}（1.5× 阈值）：若子 Agent 暂停，优先拆小或 "
      "resume（保留已做工作），不要整段重派；必要时在 delegate 的 budget 里收紧 max_calls/max_rounds。";
  const auto zh_first = [&](std::uint64_t l, std::uint64_t h, std::uint64_t p, std::string_view c, std::uint64_t b) {
    return fmt::format(fmt::runtime(zh_calls), l, h, p, c, b);
  };
  const auto zh_second = [](std::size_t chars, std::uint64_t r) {
    return fmt::format("⚠ 任务正文约 {} 字，但显式预算只有 {} 轮（<8）：建议按阶段拆成“读+写”和“测试+诊断”两段，或把 "
                       "max_rounds 提到 ≥16；当前预算可能只够做侦察。",
                       chars, r);
  };
  struct Case {
    std::string name;
    config::PromptLanguage language;
    std::size_t per_turn;
    config::TaskProfile profile;
    tools::DelegationLimits budget;
    std::optional<DelegationServices::SizeEstimate> size;
    std::string task;
    std::optional<std::string> expected;
  };
  using Size = DelegationServices::SizeEstimate;
  const auto std_ = config::TaskProfile::Standard;
  const std::vector<Case> cases = {
      // Default 64 calls: threshold 96.
      {"at threshold", config::PromptLanguage::Zh, 12, std_, {}, Size{96, 80, 120, "medium", "m"}, "t", std::nullopt},
      {"over threshold", config::PromptLanguage::Zh, 12, std_, {}, Size{97, 80, 120, "medium", "m"}, "t",
       zh_first(80, 120, 97, "medium", 64)},
      // long_running: 96 calls, threshold 144.
      {"long running", config::PromptLanguage::Zh, 12, config::TaskProfile::LongRunning, {}, Size{144, 1, 2, "low", ""},
       "t", std::nullopt},
      {"20 per turn", config::PromptLanguage::Zh, 20, std_, {}, Size{61, 1, 2, "low", ""}, "t", zh_first(1, 2, 61, "low", 40)},
      {"0 per turn", config::PromptLanguage::Zh, 0, std_, {}, Size{37, 1, 2, "low", ""}, "t", zh_first(1, 2, 37, "low", 24)},
      {"max_calls 0", config::PromptLanguage::Zh, 12, std_, {std::nullopt, 0, std::nullopt}, Size{2, 1, 3, "high", ""},
       "t", zh_first(1, 3, 2, "high", 1)},
      {"english", config::PromptLanguage::En, 12, std_, {}, Size{200, 150, 260, "low", ""}, "t",
       "⚠ Roughly estimated 150-260 tool calls (point 200, confidence low), clearly over this delegation's budget "
       "(64; 1.5× threshold). If it pauses, split it or resume (keeps finished work); do not re-delegate the whole "
       "task. Use the delegate `budget` field to tighten max_calls/max_rounds when needed."},
      {"short rounds long task", config::PromptLanguage::Zh, 12, std_, {5, std::nullopt, std::nullopt}, std::nullopt,
       han(1501), zh_second(1501, 5)},
      {"exactly 1500", config::PromptLanguage::Zh, 12, std_, {5, std::nullopt, std::nullopt}, std::nullopt, han(1500),
       std::nullopt},
      {"8 rounds", config::PromptLanguage::Zh, 12, std_, {8, std::nullopt, std::nullopt}, std::nullopt, han(3000),
       std::nullopt},
      {"both", config::PromptLanguage::Zh, 12, std_, {0, 6, std::nullopt}, Size{10, 9, 12, "high", ""}, han(1600),
       zh_first(9, 12, 10, "high", 6) + "\n" + zh_second(1600, 1)},
      {"english rounds", config::PromptLanguage::En, 12, std_, {2, std::nullopt, std::nullopt}, std::nullopt,
       std::string(1501, 'a'),
       "⚠ Task text is ~1501 chars but the explicit budget is only 2 rounds (<8): split it into read+write and "
       "test+diagnose phases, or raise max_rounds to ≥16; the current budget may only cover reconnaissance."},
      {"no estimate", config::PromptLanguage::Zh, 12, std_, {}, std::nullopt, han(5000), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session::Session s;
    s.config.prompt_language = c.language;
    s.config.task.max_tool_calls_per_turn = c.per_turn;
    s.config.task.profile = c.profile;
    auto services = std::make_shared<Estimate>();
    services->size = c.size;
    s.delegation_services = services;
    EXPECT_EQ(delegation_budget_advisory(s, c.task, c.budget), c.expected);
  }
}

// Without services of its own the session estimates by the planning heuristics: a task naming
// two files and three commands is about 11 calls, over a budget of 6 calls.
TEST(DelegationAdvisoryTest, TheBuiltInEstimateComesFromTheTaskText) {
  session::Session s;
  s.config.prompt_language = config::PromptLanguage::Zh;
  const std::string task = "fix src/main.rs and src/lib.rs, run npm test";
  const auto size = delegation_services(s).estimate_tool_calls(task);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (DelegationServices::SizeEstimate{11, 8, 14, "high", "small"}));
  const auto warning = delegation_budget_advisory(s, task, {std::nullopt, 6, std::nullopt});
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("粗略预估 8–14 次工具（点估计 11，置信度 high），明显超过本次预算 6"), std::string::npos)
      << *warning;
}

TEST(DelegationAdvisoryTest, RoundsFollowTheSessionRule) {
  session::Session s;
  s.config.prompt_language = config::PromptLanguage::En;
  s.config.task.max_tool_rounds = 20;
  // 100 rounds asked, 20 allowed: the second warning is not raised (100 is not below 8), but with
  // 3 asked under a rule of 20 the warning names 3.
  EXPECT_EQ(delegation_budget_advisory(s, std::string(2000, 'a'), {100, std::nullopt, std::nullopt}), std::nullopt);
  const auto warning = delegation_budget_advisory(s, std::string(2000, 'a'), {3, std::nullopt, std::nullopt});
  ASSERT_TRUE(warning.has_value());
  EXPECT_NE(warning->find("only 3 rounds"), std::string::npos);
}

TEST(DelegationAdvisoryTest, PlainRegistrationHasNoOptionalInputs) {
  session::Session s;
  s.config.project_root.reset();
  s.config.task.delegation.spawn_paused = false;
  allow_delegation(s, "test");
  EXPECT_EQ(register_plain_delegation(s, "coder", "写测试"), "coder");
  ASSERT_EQ(s.active_delegations.size(), 1u);
  const ActiveDelegation& d = s.active_delegations.begin()->second;
  EXPECT_EQ(d.parent_tool_call_id, std::nullopt);
  EXPECT_EQ(d.output_schema, std::nullopt);
  EXPECT_EQ(d.work_item_id, std::nullopt);
  EXPECT_EQ(d.max_tool_rounds, 32u);
  EXPECT_EQ(d.max_tool_calls, 64u);
  EXPECT_EQ(d.max_context_pct, 90);
  EXPECT_TRUE(d.map_key.starts_with("coder:"));
}

}  // namespace
}  // namespace zelt::delegation
