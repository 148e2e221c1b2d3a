// The turn's reasoning effort over the whole edge list in one table: the rule's inputs (switch,
// profile effort, routed profile, kind, text, estimate, window, streaks, tool tier), the effort
// stored in the routing state and the session configuration, and the one "ai.route" line.
#include "ai/session/turn_effort.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/provider/provider_log.hpp"
#include "ai/provider/routing/model_router.hpp"

namespace zelt::session {
namespace {

using config::Effort;
using config::ReasoningEffort;

struct Case {
  const char* name;
  bool automatic;
  std::optional<Effort> active_effort;  // of the active profile "primary"
  std::optional<std::string> routed;    // routed profile id ("strong" has effort high)
  const char* text;
  std::optional<std::string_view> kind;
  std::uint64_t tokens;
  std::uint32_t window;
  std::uint32_t verify_streak;
  std::uint32_t reflexion_streak;
  config::ToolTier tier;
  std::optional<Effort> expected;
  const char* line;  // the "ai.route" line; nullptr for none
};

TEST(TurnEffort, EdgeListInOneTable) {
  using config::ToolTier;
  constexpr auto L = Effort::Low;
  constexpr auto M = Effort::Medium;
  constexpr auto H = Effort::High;
  const Case cases[] = {
      {"switch off, no profile effort", false, std::nullopt, std::nullopt, "hello", std::nullopt, 10, 0, 0, 0,
       ToolTier::Core, std::nullopt, nullptr},
      {"switch off, profile effort", false, L, std::nullopt, "research this", "research", 90000, 0, 3, 0,
       ToolTier::Extended, L, "effort=low source=profile profile_effort=Some(\"low\") est_tokens=90000"},
      {"switch off, routed profile's effort", false, std::nullopt, "strong", "hi", std::nullopt, 5, 0, 0, 0,
       ToolTier::Core, H, "effort=high source=profile profile_effort=Some(\"high\") est_tokens=5"},
      {"routed profile unknown: no profile effort", false, L, "gone", "hi", std::nullopt, 5, 0, 0, 0, ToolTier::Core,
       std::nullopt, nullptr},
      {"research high on a short text", true, std::nullopt, std::nullopt, "hi", "research", 10, 0, 0, 0,
       ToolTier::Core, H, "effort=high source=auto profile_effort=None est_tokens=10"},
      {"long kind high", true, std::nullopt, std::nullopt, "hi", "long_task", 10, 0, 0, 0, ToolTier::Core, H,
       "effort=high source=auto profile_effort=None est_tokens=10"},
      {"code kind ahead of research", true, std::nullopt, std::nullopt, "hi", "code_research", 10, 0, 0, 0,
       ToolTier::Core, M, "effort=medium source=auto profile_effort=None est_tokens=10"},
      {"fix in the text, no kind, 100 tokens", true, std::nullopt, std::nullopt, "please fix the login", std::nullopt,
       100, 0, 0, 0, ToolTier::Core, M, "effort=medium source=auto profile_effort=None est_tokens=100"},
      {"TEST in capitals", true, std::nullopt, std::nullopt, "Run the TESTS", std::nullopt, 100, 0, 0, 0,
       ToolTier::Core, M, "effort=medium source=auto profile_effort=None est_tokens=100"},
      {"代码 in the text", true, std::nullopt, std::nullopt, "看看这段代码", "chat", 100, 0, 0, 0, ToolTier::Core, M,
       "effort=medium source=auto profile_effort=None est_tokens=100"},
      {"plain text low", true, std::nullopt, std::nullopt, "hello there", "chat", 100, 0, 0, 0, ToolTier::Core, L,
       "effort=low source=auto profile_effort=None est_tokens=100"},
      {"8000 raises to medium", true, std::nullopt, std::nullopt, "hello", std::nullopt, 8000, 0, 0, 0,
       ToolTier::Core, M, "effort=medium source=auto profile_effort=None est_tokens=8000"},
      {"7999 does not", true, std::nullopt, std::nullopt, "hello", std::nullopt, 7999, 0, 0, 0, ToolTier::Core, L,
       "effort=low source=auto profile_effort=None est_tokens=7999"},
      {"window 100000, 60001 tokens high", true, std::nullopt, std::nullopt, "hello", std::nullopt, 60001, 100000, 0,
       0, ToolTier::Core, H, "effort=high source=auto profile_effort=None est_tokens=60001"},
      {"window 100000, 60000 tokens medium", true, std::nullopt, std::nullopt, "hello", std::nullopt, 60000, 100000,
       0, 0, ToolTier::Core, M, "effort=medium source=auto profile_effort=None est_tokens=60000"},
      {"window 0: threshold 60000, 60001 high", true, std::nullopt, std::nullopt, "hello", std::nullopt, 60001, 0, 0,
       0, ToolTier::Core, H, "effort=high source=auto profile_effort=None est_tokens=60001"},
      {"window 0: threshold 60000, 60000 medium", true, std::nullopt, std::nullopt, "hello", std::nullopt, 60000, 0,
       0, 0, ToolTier::Core, M, "effort=medium source=auto profile_effort=None est_tokens=60000"},
      {"small window lowers the threshold", true, std::nullopt, std::nullopt, "hello", std::nullopt, 4801, 8000, 0, 0,
       ToolTier::Core, H, "effort=high source=auto profile_effort=None est_tokens=4801"},
      {"identical verification failures high", true, std::nullopt, std::nullopt, "hello", std::nullopt, 10, 0, 1, 0,
       ToolTier::Core, H, "effort=high source=auto profile_effort=None est_tokens=10"},
      {"same-class tool failures high", true, std::nullopt, std::nullopt, "hello", std::nullopt, 10, 0, 0, 2,
       ToolTier::Core, H, "effort=high source=auto profile_effort=None est_tokens=10"},
      {"tier above Core medium", true, std::nullopt, std::nullopt, "hello", std::nullopt, 10, 0, 0, 0,
       ToolTier::Standard, M, "effort=medium source=auto profile_effort=None est_tokens=10"},
      {"profile effort above the level", true, H, std::nullopt, "hello", std::nullopt, 10, 0, 0, 0, ToolTier::Core, H,
       "effort=high source=auto profile_effort=Some(\"high\") est_tokens=10"},
      {"profile effort below the level", true, L, std::nullopt, "fix it", std::nullopt, 10, 0, 0, 0, ToolTier::Core,
       M, "effort=medium source=auto profile_effort=Some(\"low\") est_tokens=10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::AiConfig config;
    config.task.model_routing.auto_effort = c.automatic;
    config.max_tier = c.tier;
    config.reasoning_effort = ReasoningEffort::Medium;
    config.api_profiles.at(0).effort = c.active_effort;
    config::ApiProfile strong;
    strong.id = "strong";
    strong.effort = Effort::High;
    config.api_profiles.push_back(strong);
    provider::TurnRoutingState routing;
    routing.routed_profile = c.routed;
    routing.effort_level = Effort::Medium;
    TurnEffortSignals signals;
    signals.min_context_window = c.window;
    signals.verify_same_failure_streak = c.verify_streak;
    signals.reflexion_same_class_streak = c.reflexion_streak;

    provider::ScopedLogCapture log;
    const std::optional<Effort> chosen = select_turn_effort(routing, config, c.text, c.tokens, c.kind, signals);

    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(routing.effort_level, c.expected);
    if (c.expected) {
      EXPECT_EQ(static_cast<int>(config.reasoning_effort), static_cast<int>(*c.expected) + 1);
      EXPECT_EQ(log.messages(provider::kLogRoute), std::vector<std::string>{c.line});
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_EQ(log.lines().front().level, log::Level::Info);
    } else {
      // Nothing chosen: the request effort stays as it was and nothing is logged.
      EXPECT_EQ(config.reasoning_effort, ReasoningEffort::Medium);
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

}  // namespace
}  // namespace zelt::session
