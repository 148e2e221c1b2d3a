#include "ai/session/delegation/limits.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zelt::delegation {
namespace {

TEST(DelegationLimits, OnlyNonNegativeIntegersCount) {
  struct Case {
    const char* arguments;
    std::optional<std::uint64_t> rounds;
    std::optional<std::uint64_t> calls;
  };
  const Case cases[] = {
      {R"({"max_rounds": 0, "max_calls": 0})", 1, 1},
      {R"({"max_rounds": 2.5, "max_calls": 12})", std::nullopt, 12},
      {R"({"max_rounds": -3, "max_calls": -1})", std::nullopt, std::nullopt},
      {R"({"max_rounds": "7", "max_calls": true})", std::nullopt, std::nullopt},
      {R"({"max_rounds": 10})", 10, std::nullopt},
      {R"({"task": "x"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto args = nlohmann::json::parse(c.arguments);
    const auto limits = parse_delegation_limits(&args);
    EXPECT_EQ(limits.max_rounds, c.rounds);
    EXPECT_EQ(limits.max_calls, c.calls);
  }
  EXPECT_EQ(parse_delegation_limits(nullptr), DelegationLimits{});
  const nlohmann::json not_an_object = nlohmann::json::array({1, 2});
  EXPECT_EQ(parse_delegation_limits(&not_an_object), DelegationLimits{});
  const nlohmann::json built = {{"max_rounds", 4}};  // a signed number made in code
  EXPECT_EQ(parse_delegation_limits(&built).max_rounds, 4u);
}

TEST(DelegationLimits, TheContextShareIsHeldToTwentyToNinety) {
  const std::pair<const char*, std::optional<std::uint8_t>> cases[] = {
      {R"({"max_context_pct": 5})", 20},   {R"({"max_context_pct": 20})", 20},
      {R"({"max_context_pct": 50})", 50},  {R"({"max_context_pct": 95})", 90},
      {R"({"max_context_pct": 100000})", 90}, {R"({"max_context_pct": 50.5})", std::nullopt},
      {R"({"max_context_pct": -50})", std::nullopt},
  };
  for (const auto& [text, pct] : cases) {
    SCOPED_TRACE(text);
    const auto args = nlohmann::json::parse(text);
    EXPECT_EQ(parse_delegation_limits(&args).max_context_pct, pct);
  }
}

TEST(DelegationLimits, TheDefaultBudgetFollowsTheTaskSettings) {
  struct Case {
    std::size_t rounds_setting;
    std::size_t calls_setting;
    config::TaskProfile profile;
    DelegationBudget budget;
  };
  using P = config::TaskProfile;
  const Case cases[] = {
      {3, 12, P::Standard, {3, 64}},   {4, 12, P::Standard, {4, 64}},   {8, 12, P::Standard, {32, 64}},
      {20, 12, P::Standard, {20, 64}}, {8, 0, P::Standard, {32, 24}},   {8, 30, P::Standard, {32, 60}},
      {8, 12, P::LongRunning, {32, 96}}, {8, 30, P::LongRunning, {32, 60}}, {8, 5, P::Standard, {32, 24}},
      {8, std::numeric_limits<std::size_t>::max(), P::Standard, {32, std::numeric_limits<std::uint64_t>::max()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rounds_setting << " rounds, " << c.calls_setting << " calls");
    config::AgentTaskSettings settings;
    settings.max_tool_rounds = c.rounds_setting;
    settings.max_tool_calls_per_turn = c.calls_setting;
    settings.profile = c.profile;
    EXPECT_EQ(default_delegation_budget(settings), c.budget);
  }
  EXPECT_EQ(default_delegation_budget(config::AgentTaskSettings{}), (DelegationBudget{32, 64}));
}

TEST(DelegationLimits, AnExplicitLimitOnlyTightensTheDefault) {
  const DelegationBudget defaults{32, 64};
  struct Case {
    const char* arguments;
    tasks::DelegationBudget budget;
  };
  const Case cases[] = {
      {R"({"max_rounds": 100})", {32, 64, 90}},
      {R"({"max_rounds": 10})", {10, 64, 90}},
      {R"({"max_rounds": 0, "max_calls": 500, "max_context_pct": 5})", {1, 64, 20}},
      {R"({"max_calls": 12, "max_context_pct": 60})", {32, 12, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto args = nlohmann::json::parse(c.arguments);
    EXPECT_EQ(merge_delegation_limits(parse_delegation_limits(&args), defaults), c.budget);
  }
  EXPECT_EQ(merge_delegation_limits({}, {0, 0}), (tasks::DelegationBudget{1, 1, 90})) << "a default of 0 counts as 1";
}

TEST(DelegationLimits, TheReconnaissanceBudgetIsAThirdOfTheCallsWithinThreeToTwelve) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 3}, {9, 3}, {12, 4}, {30, 10}, {64, 12}, {96, 12}};
  for (const auto& [calls, budget] : cases) {
    SCOPED_TRACE(calls);
    EXPECT_EQ(reconnaissance_budget(calls), budget);
  }
}

tasks::PlanStep step(std::optional<std::string> work_item, tasks::StepStatus status, std::vector<std::string> paths) {
  tasks::PlanStep s;
  s.work_item_id = std::move(work_item);
  s.status = std::move(status);
  s.paths = std::move(paths);
  return s;
}

TEST(DelegationLimits, PlanPathsComeFromTheFirstOpenStepOfTheWorkItem) {
  namespace st = tasks::step_status;
  const std::vector<tasks::PlanStep> steps{
      step("wi-1", st::Completed{}, {"done.cpp"}),
      step(" wi-1 ", st::InProgress{}, {"src/a.cpp", "src/b.cpp"}),
      step("wi-1", st::Pending{}, {"later.cpp"}),
      step("wi-2", st::Completed{}, {"x.cpp"}),
      step("wi-3", st::Failed{"boom"}, {"y.cpp"}),
      step("WI-4", st::Pending{}, {"z.cpp"}),
      step(std::nullopt, st::Pending{}, {"none.cpp"}),
  };
  struct Case {
    const char* work_item;
    std::optional<std::vector<std::string>> paths;
  };
  const Case cases[] = {
      {"wi-1", std::vector<std::string>{"src/a.cpp", "src/b.cpp"}},
      {"  wi-1\t", std::vector<std::string>{"src/a.cpp", "src/b.cpp"}},
      {"wi-2", std::nullopt},  // bound only to a completed step
      {"wi-3", std::nullopt},
      {"wi-4", std::nullopt},  // exact comparison
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"wi-9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.work_item);
    EXPECT_EQ(open_step_paths_for_work_item(steps, c.work_item), c.paths);
  }
}

}  // namespace
}  // namespace zelt::delegation
