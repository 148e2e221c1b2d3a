#include "ai/provider/routing/model_router.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "ai/provider/provider_log.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::provider {
namespace {

using config::AiConfig;
using config::ApiProfile;

constexpr std::uint64_t kNow = 1'750'000'000;

config::PlanQuota plan(bool enabled, std::uint64_t limit, std::uint64_t used, std::uint32_t hours = 0,
                       std::uint64_t started = 0) {
  config::PlanQuota q;
  q.enabled = enabled;
  q.limit_tokens = limit;
  q.used_tokens = used;
  q.window_hours = hours;
  q.window_started_at = started;
  return q;
}

ApiProfile profile(std::string id, std::vector<std::string> tags = {}, std::uint32_t priority = 0,
                   std::uint32_t window = 128000) {
  ApiProfile p = config::new_api_profile(id, "Name " + id);
  p.base_url = "https://api.example.test/v1";
  p.api_key = "sk-test";
  p.model = "model-" + id;
  p.priority = priority;
  p.context_window_tokens = window;
  p.routing_eligible = true;
  p.routing_tags = std::move(tags);
  return p;
}

class ModelRouterTest : public ::testing::Test {
 protected:
  ModelRouterTest() {
    config.use_auto_pricing = false;
    config.pricing = {0.0, 0.0, 1.0};
    config.api_profiles.clear();
    config.task.model_routing.enabled = true;
  }

  RouteOutcome route(RouteRequest request) { return route_message(config, request, kNow, health); }
  RouteRequest chat(std::string text, std::uint64_t est = 1000) {
    RouteRequest r;
    r.agent = "assistant";
    r.text = std::move(text);
    r.est_tokens = est;
    return r;
  }
  void write_overrides(const std::string& json) {
    std::filesystem::create_directories(project.path() / ".zelt-agent");
    std::ofstream(project.path() / ".zelt-agent" / "models.json") << json;
  }

  AiConfig config;
  ProviderHealthTable health;
  zelt::testing::ScopedTempDir project;
  ScopedLogCapture log;
};

TEST_F(ModelRouterTest, RoutingOffWithoutOverridesGivesTheBareFirstLine) {
  config.task.model_routing.enabled = false;
  config.api_profiles = {profile("a", {"fast"})};
  const auto out = route(chat("hello"));
  EXPECT_FALSE(out.choice);
  EXPECT_EQ(format_route_decision(out.decision), "kind=- est=0 need=0 chosen=none");
}

TEST_F(ModelRouterTest, ChatPrefersFastTagAndListsTheOtherScoredProfileAfterIt) {
  config.api_profiles = {profile("b", {"strong"}, 0, 1000000), profile("a", {"FAST"}, 0, 128000)};
  const auto out = route(chat("你好"));
  ASSERT_TRUE(out.choice);
  EXPECT_EQ(*out.choice, (RouteChoice{"a", "Name a", "task=chat", RouteSource::Policy}));
  EXPECT_EQ(format_route_decision(out.decision),
            "kind=chat est=1000 need=1200 chosen=policy\n"
            "✓ Name a (a) score=121 ctx=128000\n"
            "· Name b (b) score=-20 ctx=1000000");
}

TEST_F(ModelRouterTest, TaskKindFromEstimateProjectRootAndWords) {
  config.api_profiles = {profile("a")};
  const struct {
    const char* text;
    bool project;
    std::uint64_t est;
    const char* kind;
  } cases[] = {
      {"帮我修复登录问题", true, 100, "code"},
      {"帮我修复登录问题", false, 100, "chat"},
      {"Please COMPARE these two plans", false, 100, "research"},
      {"compare the test results", true, 100, "code"},
      {"查一下天气", true, 100, "research"},
      {"anything at all", false, 24000, "long_context"},
      {"run the test", true, 23999, "code"},
      {"good morning", false, 23999, "chat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RouteRequest r = chat(c.text, c.est);
    if (c.project) r.project_root = project.path();
    config.api_profiles[0].context_window_tokens = 1000000;
    EXPECT_EQ(route(r).decision.kind, c.kind);
  }
}

TEST_F(ModelRouterTest, FiltersInOrderWithTheirReasons) {
  ApiProfile not_eligible = profile("e1");
  not_eligible.routing_eligible = false;
  ApiProfile disabled = profile("e2");
  disabled.enabled = false;
  ApiProfile no_key = profile("e3");
  no_key.api_key = "  ";
  ApiProfile small = profile("e4", {}, 0, 8192);
  ApiProfile exhausted = profile("e5");
  exhausted.plan = plan(true, 1000, 1000);
  ApiProfile capped = profile("e6");
  capped.max_cost_per_turn_usd = 0.01;
  capped.max_tokens_per_turn = 10000;
  capped.limit_enabled = true;
  ApiProfile cooling = profile("e7");
  health.record_failure("e7", ApiError::rate_limited("slow down", 120), kNow - 20);
  config.pricing = {0.0, 2.0, 1.0};  // 10000 output tokens at 2 $/M cost 0.02 $
  config.api_profiles = {not_eligible, disabled, no_key, small, exhausted, capped, cooling};
  const auto out = route(chat("hi", 7000));
  EXPECT_FALSE(out.choice);
  EXPECT_EQ(format_route_decision(out.decision),
            "kind=chat est=7000 need=8400 chosen=none\n"
            "✗ Name e1 (e1) ctx=128000 skipped=not routing-eligible\n"
            "✗ Name e2 (e2) ctx=128000 skipped=disabled or unavailable\n"
            "✗ Name e3 (e3) ctx=128000 skipped=disabled or unavailable\n"
            "✗ Name e4 (e4) ctx=8192 skipped=context window too small\n"
            "✗ Name e5 (e5) plan=0% ctx=128000 skipped=plan quota exhausted\n"
            "✗ Name e6 (e6) ctx=128000 skipped=per-turn cost cap\n"
            "✗ Name e7 (e7) ctx=128000 cooling=100s skipped=provider cooling down");
  EXPECT_EQ(log.messages(kLogRoute),
            (std::vector<std::string>{"skip `e5`: plan window quota exhausted",
                                      "路由无候选：kind=chat est_tokens=7000 images=false eligible=6"}));
}

TEST_F(ModelRouterTest, LocalServerNeedsNoKey) {
  ApiProfile local = profile("local");
  local.base_url = "http://127.0.0.1:11434/v1";
  local.api_key = "";
  config.api_profiles = {local};
  EXPECT_TRUE(route(chat("hi")).choice);
}

TEST_F(ModelRouterTest, ImagesWithoutVisionTagLeaveNoChoice) {
  config.api_profiles = {profile("a", {"fast"}), profile("v", {"Vision"})};
  RouteRequest r = chat("what is this", 100);
  r.has_images = true;
  auto out = route(r);
  ASSERT_TRUE(out.choice);
  EXPECT_EQ(out.choice->profile_id, "v");
  EXPECT_EQ(out.choice->reason, "task=chat,images");

  config.api_profiles = {profile("a", {"fast"})};
  log.clear();
  out = route(r);
  EXPECT_FALSE(out.choice);
  EXPECT_EQ(out.decision.candidates.at(0).skipped, "vision tag missing");
  EXPECT_EQ(log.messages(kLogRoute),
            std::vector<std::string>{"路由无候选：kind=chat est_tokens=100 images=true eligible=1"});
}

TEST_F(ModelRouterTest, ExpiredPlanWindowCountsAsUnusedAndEarnsTheFullBonus) {
  ApiProfile p = profile("p");
  p.plan = plan(true, 1000, 1000, 5, kNow - 6 * 3600);
  config.api_profiles = {p};
  const auto out = route(chat("hi"));
  ASSERT_TRUE(out.choice);
  const RouteCandidate& c = out.decision.candidates.at(0);
  EXPECT_EQ(c.plan_percent, 100);
  EXPECT_EQ(c.score, 120 + 1);
}

TEST_F(ModelRouterTest, TiesGoToSmallerPriorityThenSmallerId) {
  config.api_profiles = {profile("b", {}, 3), profile("c", {}, 2)};
  // Equal tags; priority enters the score too, so equalise the score through the window term.
  config.api_profiles[1].context_window_tokens = 28000;
  config.api_profiles[0].context_window_tokens = 128000;
  // b: 1 - 3 = -2; c: 0 - 2 = -2.
  auto out = route(chat("hi", 100));
  ASSERT_TRUE(out.choice);
  EXPECT_EQ(out.choice->profile_id, "c");

  config.api_profiles = {profile("b"), profile("ab"), profile("a")};
  out = route(chat("hi", 100));
  ASSERT_TRUE(out.choice);
  EXPECT_EQ(out.choice->profile_id, "a");
  std::vector<std::string> order;
  for (const auto& c : out.decision.candidates) order.push_back(c.profile_id);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "ab", "b"}));
}

TEST_F(ModelRouterTest, CandidateFigures) {
  config.pricing = {3.0, 0.0, 1.0};
  const struct {
    std::uint64_t est;
    std::optional<config::PlanQuota> plan;
    std::uint64_t cost_milli;
    std::optional<std::uint8_t> percent;
  } cases[] = {
      {10000, std::nullopt, 30, std::nullopt},      {100, plan(true, 1000, 250), 0, 75},
      {100, plan(true, 1000, 1500), 0, 0},          {100, plan(true, 0, 0), 0, std::nullopt},
      {100, plan(false, 1000, 0), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.est);
    ApiProfile p = profile("x", {}, 0, 0);
    p.plan = c.plan;
    const RouteCandidate cand = profile_route_candidate(p, config, kNow, c.est);
    EXPECT_EQ(cand.cost_milli, c.cost_milli);
    EXPECT_EQ(cand.plan_percent, c.percent);
    EXPECT_EQ(cand.context_window, 65536u);
  }
  config.pricing = {0.15, 0.0, 1.0};
  EXPECT_EQ(profile_route_candidate(profile("x"), config, kNow, 2000).cost_milli, 0u);
}

TEST_F(ModelRouterTest, CostPrintsWithFourDecimals) {
  RouteDecision d;
  d.kind = "code";
  d.est_tokens = 12000;
  d.need_tokens = 14400;
  d.source = RouteSource::Policy;
  RouteCandidate c;
  c.score = 5;
  c.profile_id = "a";
  c.profile_name = "A";
  c.cost_milli = 12;
  c.context_window = 10;
  c.chosen = true;
  d.candidates.push_back(c);
  EXPECT_EQ(format_route_decision(d),
            "kind=code est=12000 need=14400 chosen=policy\n✓ A (a) score=5 cost~$0.0120 ctx=10");
}

TEST_F(ModelRouterTest, ProjectOverrideAppliesEvenWithRoutingOff) {
  config.task.model_routing.enabled = false;
  config.task.model_routing.allow_project_overrides = true;
  config.api_profiles = {profile("a"), profile("strong")};
  write_overrides(R"({"agents": {"assistant": " strong "}})");
  RouteRequest r = chat("hi");
  r.project_root = project.path();
  const auto out = route(r);
  ASSERT_TRUE(out.choice);
  EXPECT_EQ(*out.choice, (RouteChoice{"strong", "Name strong", "project override", RouteSource::Project}));
  EXPECT_EQ(format_route_decision(out.decision), "kind=manual est=1000 need=0 chosen=project");
}

TEST_F(ModelRouterTest, BlankRoleOverrideHidesTheAgentEntry) {
  config.task.model_routing.allow_project_overrides = true;
  config.api_profiles = {profile("a", {"fast"}), profile("b")};
  write_overrides(R"({"agents": {"assistant": "b"}, "roles": {"lead": "  "}})");
  RouteRequest r = chat("hi");
  r.project_root = project.path();
  r.role = "lead";
  const auto out = route(r);
  ASSERT_TRUE(out.choice);
  EXPECT_EQ(out.choice->source, RouteSource::Policy);
  EXPECT_EQ(out.choice->profile_id, "a");
}

TEST_F(ModelRouterTest, UnusableOverrideWarnsAndFallsThroughToTeamThenPolicy) {
  config.task.model_routing.allow_project_overrides = true;
  config.task.model_routing.allow_team_overrides = true;
  ApiProfile off = profile("off");
  off.enabled = false;
  config.api_profiles = {off, profile("a", {"fast"}), profile("t")};
  write_overrides(R"({"agents": {"assistant": "off"}})");
  config.task.model_routing.team_bindings = {{"team1", {{"lead", "t"}, {"assistant", "off"}}}};
  RouteRequest r = chat("hi");
  r.project_root = project.path();
  r.team = "team1";

  r.role = "lead";
  auto out = route(r);
  ASSERT_TRUE(out.choice);
  EXPECT_EQ(*out.choice, (RouteChoice{"t", "Name t", "team override", RouteSource::Team}));
  EXPECT_EQ(out.decision.kind, "manual");

  r.role.reset();
  log.clear();
  out = route(r);
  ASSERT_TRUE(out.choice);
  EXPECT_EQ(out.choice->source, RouteSource::Policy);
  EXPECT_EQ(out.choice->profile_id, "a");
  EXPECT_EQ(log.messages(kLogRoute),
            (std::vector<std::string>{
                "项目覆盖的档案 `off` 不可用，继续下一来源（agent=assistant project=" + project.path().string() + "）",
                "团队覆盖的档案 `off` 不可用，继续下一来源（agent=assistant team=team1）"}));
}

TEST_F(ModelRouterTest, OverrideFileReading) {
  ScopedLogCapture local_log;
  EXPECT_EQ(load_project_model_overrides(project.path()), std::nullopt);
  EXPECT_TRUE(local_log.lines().empty());

  write_overrides("{\"roles\": {\"r\": \"p\"}, \"other\": 1}\n  ");
  EXPECT_EQ(load_project_model_overrides(project.path()), (ProjectModelOverrides{{}, {{"r", "p"}}}));

  const char* broken[] = {R"({"agents": {}, "agents": {}})", R"({"agents": {}} x)", "{"};
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    write_overrides(text);
    local_log.clear();
    EXPECT_EQ(load_project_model_overrides(project.path()), std::nullopt);
    const auto lines = local_log.messages(kLogRoute);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("项目模型覆盖解析失败（按无覆盖处理）" +
                                     (project.path() / ".zelt-agent" / "models.json").string() + ": "))
        << lines[0];
  }
  write_overrides(R"({"agents": {}, "agents": {}})");
  local_log.clear();
  load_project_model_overrides(project.path());
  EXPECT_NE(local_log.messages(kLogRoute).at(0).find("duplicate field `agents`"), std::string::npos);

  write_overrides("{\"agents\": {\"a\": \"\xff\"}}");
  local_log.clear();
  EXPECT_EQ(load_project_model_overrides(project.path()), std::nullopt);
  EXPECT_TRUE(local_log.lines().empty());
}

TEST_F(ModelRouterTest, PinnedDecisionAndOverrideTargets) {
  ApiProfile off = profile("off");
  off.enabled = false;
  config.api_profiles = {off};
  const auto pinned = pinned_route_decision(config, "off", RouteSource::UserPin, 500);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(format_route_decision(*pinned), "kind=manual est=500 need=0 chosen=user_pin\n✓ Name off (off) ctx=128000");
  EXPECT_FALSE(pinned_route_decision(config, "OFF", RouteSource::UserPin, 500));

  ApiProfile blank_model = profile("m");
  blank_model.model = "   ";
  ApiProfile local = profile("l");
  local.base_url = "http://localhost:8080/v1";
  local.api_key.clear();
  const std::vector<ApiProfile> profiles = {off, blank_model, local, profile("ok")};
  EXPECT_FALSE(override_route_target(profiles, "off", RouteSource::Team, "x"));
  EXPECT_FALSE(override_route_target(profiles, "m", RouteSource::Team, "x"));
  EXPECT_FALSE(override_route_target(profiles, "missing", RouteSource::Team, "x"));
  EXPECT_EQ(override_route_target(profiles, "l", RouteSource::Team, "why"),
            (RouteTarget{"l", "Name l", "why", RouteSource::Team}));
}

}  // namespace
}  // namespace zelt::provider
