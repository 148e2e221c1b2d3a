#include "ai/provider/routing/turn_routing.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "ai/provider/provider_log.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::provider {
namespace {

using config::AiConfig;
using config::ApiProfile;
using config::Effort;

ApiProfile routed_profile(std::string id, std::vector<std::string> tags, std::uint32_t priority = 0) {
  ApiProfile p = config::new_api_profile(id, "Name " + id);
  p.base_url = "https://api.example.test/v1";
  p.api_key = "sk-test";
  p.model = "model-" + id;
  p.priority = priority;
  p.context_window_tokens = 128000;
  p.routing_eligible = true;
  p.routing_tags = std::move(tags);
  return p;
}

class TurnRoutingTest : public ::testing::Test {
 public:
  TurnRoutingTest() {
    cfg.use_auto_pricing = false;
    cfg.pricing = {0.0, 0.0, 1.0};
    cfg.max_tokens = 16384;
    cfg.task.model_routing.enabled = true;
    cfg.task.model_routing.mode = config::ModelRoutingMode::Auto;
    cfg.task.model_routing.effort_fallback = Effort::High;
    cfg.api_profiles = {routed_profile("x", {"large"}), routed_profile("y", {"strong"}, 5), routed_profile("z", {" Strong "}, 1)};
    cfg.active_api_id = "x";
    state.turn_seq = 1;
  }
  std::optional<std::string> escalate(std::string_view reason = kEscalateToolFailures) {
    return route_model_for_turn(state, cfg, 1000, reason);
  }

  AiConfig cfg;
  TurnRoutingState state;
  ScopedLogCapture log;
};

TEST_F(TurnRoutingTest, EscalatesToTheStrongestProfileOncePerTurn) {
  EXPECT_EQ(escalate(kEscalateReviewerBlockers), "模型 Name z（z）");
  EXPECT_EQ(state.routed_profile, "z");
  EXPECT_EQ(state.escalation_turn, 1u);
  const EscalationRecord want{"x", "z", std::nullopt, std::nullopt, "reviewer blockers"};
  EXPECT_EQ(state.last_escalation, want);
  EXPECT_EQ(state.escalation_history, std::vector<EscalationRecord>{want});
  EXPECT_EQ(log.messages(kLogRoute), std::vector<std::string>{"escalation: x → z reason=reviewer blockers"});
  EXPECT_EQ(cfg.reasoning_effort, config::ReasoningEffort::None);

  EXPECT_EQ(escalate(), std::nullopt);  // same turn
  state.turn_seq = 2;
  // From z (strength 2) nothing is stronger: the effort goes up instead.
  EXPECT_EQ(escalate(), "推理强度 high");
}

TEST_F(TurnRoutingTest, EqualStrengthAndPriorityGoesToTheLaterProfile) {
  cfg.api_profiles[1].priority = 1;
  EXPECT_EQ(find_stronger_profile(cfg, "x", 0)->id, "z");
  std::swap(cfg.api_profiles[1], cfg.api_profiles[2]);
  EXPECT_EQ(find_stronger_profile(cfg, "x", 0)->id, "y");
  EXPECT_EQ(find_stronger_profile(cfg, std::nullopt, 0)->id, "y");  // the active profile x
  cfg.api_profiles.clear();
  EXPECT_EQ(find_stronger_profile(cfg, std::nullopt, 0), nullptr);
}

TEST_F(TurnRoutingTest, StrongerProfilesThatCannotServeArePassedOver) {
  ApiProfile small = routed_profile("small", {"strong"});
  small.context_window_tokens = 4000;
  ApiProfile capped = routed_profile("capped", {"strong"});
  capped.max_cost_per_turn_usd = 0.001;
  ApiProfile ineligible = routed_profile("ineligible", {"strong"});
  ineligible.routing_eligible = false;
  ApiProfile no_key = routed_profile("no-key", {"strong"});
  no_key.api_key.clear();
  cfg.pricing = {1.0, 1.0, 1.0};
  cfg.api_profiles = {routed_profile("x", {}), small, capped, ineligible, no_key, routed_profile("ok", {"large"})};
  EXPECT_EQ(find_stronger_profile(cfg, "x", 5000)->id, "ok");
  EXPECT_TRUE(exceeds_turn_cost_cap(cfg, capped, 5000));
  EXPECT_FALSE(exceeds_turn_cost_cap(cfg, small, 5000));
}

TEST_F(TurnRoutingTest, EffortEscalationWhenNoStrongerProfileFits) {
  cfg.api_profiles = {routed_profile("x", {"strong"})};
  EXPECT_EQ(escalate(), "推理强度 high");
  EXPECT_EQ(state.effort_level, Effort::High);
  EXPECT_EQ(cfg.reasoning_effort, config::ReasoningEffort::High);
  EXPECT_EQ(state.last_escalation,
            (EscalationRecord{"x", std::nullopt, std::nullopt, "high", "consecutive tool failures"}));
  EXPECT_EQ(log.messages(kLogRoute),
            std::vector<std::string>{"escalation effort → high reason=consecutive tool failures"});
  state.turn_seq = 2;
  EXPECT_EQ(escalate(), std::nullopt);  // already at the fallback level

  state.effort_level = Effort::Low;
  cfg.task.model_routing.effort_fallback = Effort::Medium;
  state.turn_seq = 3;
  EXPECT_EQ(escalate(), "推理强度 medium");
  EXPECT_EQ(state.last_escalation->from_effort, "low");
}

TEST_F(TurnRoutingTest, GatesLeaveEverythingUnchanged) {
  const struct {
    const char* name;
    std::function<void(TurnRoutingTest&)> setup;
  } cases[] = {
      {"routing off", [](auto& t) { t.cfg.task.model_routing.enabled = false; }},
      {"suggest mode", [](auto& t) { t.cfg.task.model_routing.mode = config::ModelRoutingMode::Suggest; }},
      {"pinned", [](auto& t) { t.state.pinned_profile = "x"; }},
      {"already this turn", [](auto& t) { t.state.escalation_turn = 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TurnRoutingTest& t = *this;
    const AiConfig cfg_before = cfg;
    const TurnRoutingState state_before = state;
    c.setup(t);
    const AiConfig cfg_set = cfg;
    EXPECT_EQ(escalate(), std::nullopt);
    EXPECT_EQ(cfg, cfg_set);
    EXPECT_EQ(state.routed_profile, state_before.routed_profile);
    EXPECT_TRUE(state.escalation_history.empty());
    cfg = cfg_before;
    state = state_before;
  }
}

TEST_F(TurnRoutingTest, HistoryKeepsTheLastTwentyAndUnknownOriginIsDefault) {
  cfg.active_api_id = "nobody";
  cfg.api_profiles = {routed_profile("a", {"large"}), routed_profile("b", {"strong"})};
  EXPECT_EQ(escalate(), "模型 Name b（b）");
  EXPECT_EQ(state.last_escalation->from_profile, std::nullopt);
  EXPECT_EQ(log.messages(kLogRoute).at(0), "escalation: default → b reason=consecutive tool failures");

  for (std::uint64_t turn = 2; turn <= 21; ++turn) {
    state.turn_seq = turn;
    state.routed_profile = "a";
    state.effort_level.reset();
    ASSERT_TRUE(escalate(fmt::format("r{}", turn)));
  }
  ASSERT_EQ(state.escalation_history.size(), 20u);
  EXPECT_EQ(state.escalation_history.front().reason, "r2");
  EXPECT_EQ(state.escalation_history.back().reason, "r21");
}

TEST_F(TurnRoutingTest, ProfileStrength) {
  const struct {
    std::vector<std::string> tags;
    int strength;
  } strengths[] = {{{}, 0}, {{"LARGE"}, 1}, {{" large ", "fast"}, 1}, {{"large", " STRONG\t"}, 2}, {{"stronger"}, 0}};
  for (const auto& s : strengths) EXPECT_EQ(profile_strength(routed_profile("p", s.tags)), s.strength);
}

class DelegationRoutingTest : public TurnRoutingTest {
 protected:
  DelegationRoutingTest() {
    cfg.api_profiles = {routed_profile("fast", {"fast"}), routed_profile("strong", {"strong"})};
    cfg.task.model_routing.mode = config::ModelRoutingMode::Suggest;
    cfg.project_root = project.path().string();
    task.agent = "coder";
    task.text = "hello there";
  }
  std::optional<std::string> route() {
    return route_delegation_model(cfg, task, [](std::span<const ChatMessage> m) { return m.size() * 10; });
  }
  zelt::testing::ScopedTempDir project;
  DelegatedTask task;
};

TEST_F(DelegationRoutingTest, SuggestModeKeepsTheDefaultButOverridesApply) {
  EXPECT_EQ(route(), std::nullopt);
  EXPECT_EQ(log.messages(kLogRoute),
            std::vector<std::string>{"delegation agent=coder profile=fast source=policy reason=task=chat apply=false"});
  const auto trace = log.messages(kLogRouteTrace);
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_TRUE(trace[0].starts_with("delegation agent=coder\nkind=chat est=4004 need=4804 chosen=policy\n✓ "))
      << trace[0];

  cfg.task.model_routing.allow_project_overrides = true;
  std::filesystem::create_directories(project.path() / ".zelt-agent");
  std::ofstream(project.path() / ".zelt-agent" / "models.json") << R"({"agents":{"coder":"strong"}})";
  log.clear();
  EXPECT_EQ(route(), "strong");
  EXPECT_EQ(log.messages(kLogRoute),
            std::vector<std::string>{"delegation agent=coder profile=strong source=project reason=project override "
                                     "apply=true"});

  cfg.task.model_routing.mode = config::ModelRoutingMode::Auto;
  std::filesystem::remove(project.path() / ".zelt-agent" / "models.json");
  task.messages = {text_message("user", "a"), text_message("user", "b")};
  EXPECT_EQ(route(), "fast");

  cfg.task.model_routing = {};
  log.clear();
  EXPECT_EQ(route(), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

// An inbound message of a session: the policy's choice only suggested in suggest mode, a usable
// pin always applied, and nothing routed (the earlier outcome forgotten) with every step off.
TEST_F(DelegationRoutingTest, AnInboundMessageIsRoutedAndItsOutcomeKept) {
  RouteRequest request;
  request.agent = "coder";
  request.text = "hello there";
  request.est_tokens = 9000;
  EXPECT_TRUE(route_turn_message(state, cfg, request));
  EXPECT_EQ(state.routed_profile, std::nullopt);
  ASSERT_TRUE(state.message_route && state.message_route->outcome.choice);
  EXPECT_EQ(state.message_route->outcome.choice->profile_id, "fast");
  EXPECT_EQ(state.message_route->text, "hello there");
  EXPECT_EQ(state.message_route->est_tokens, 9000u);
  EXPECT_EQ(log.messages(kLogRoute),
            std::vector<std::string>{
                "agent=coder profile=fast source=policy reason=task=chat apply=false mode=suggest est_tokens=9000"});

  state.pinned_profile = "strong";
  log.clear();
  EXPECT_TRUE(route_turn_message(state, cfg, request));
  EXPECT_EQ(state.routed_profile, "strong");
  EXPECT_EQ(state.message_route->outcome.choice,
            (RouteChoice{"strong", "Name strong", "user pinned", RouteSource::UserPin}));
  EXPECT_EQ(state.message_route->outcome.decision.kind, "manual");
  EXPECT_EQ(log.messages(kLogRoute),
            std::vector<std::string>{
                "agent=coder profile=strong source=user_pin reason=user pinned apply=true mode=suggest est_tokens=9000"});

  cfg.task.model_routing = {};
  EXPECT_FALSE(route_turn_message(state, cfg, request));
  EXPECT_FALSE(state.message_route);
}

}  // namespace
}  // namespace zelt::provider

namespace zelt::provider {
namespace {

TEST(EscalationRecordCodec, WritesItsFieldsInOrderAndReadsThemBack) {
  const EscalationRecord record{"x", std::nullopt, "low", "high", "verify same failure"};
  const std::string text = record::to_text_compact(record);
  EXPECT_EQ(
      text,
      R"({"from_profile":"x","to_profile":null,"from_effort":"low","to_effort":"high","reason":"verify same failure"})");
  EXPECT_EQ(record::from_text<EscalationRecord>(text), record);
}

}  // namespace
}  // namespace zelt::provider
