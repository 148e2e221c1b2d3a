#include "ai/session/turn_effort.hpp"

#include <fmt/format.h>

#include "ai/provider/provider_log.hpp"
#include "ai/provider/routing/model_router.hpp"
#include "base/text_case.hpp"

namespace zelt::session {

namespace {

using config::Effort;

enum class Kind { Plain, Code, Research, Long };

bool has(std::string_view text, std::string_view fragment) { return text.find(fragment) != std::string_view::npos; }

Kind classify(std::string_view text, std::optional<std::string_view> task_kind) {
  const std::string_view kind = task_kind.value_or(std::string_view());
  if (has(kind, "code")) return Kind::Code;
  if (has(kind, "research")) return Kind::Research;
  if (has(kind, "long")) return Kind::Long;
  const std::string lower = base::ascii_lower(text);
  if (has(lower, "test") || has(lower, "fix") || has(lower, "代码")) return Kind::Code;
  return Kind::Plain;
}

std::optional<Effort> profile_effort(const provider::TurnRoutingState& routing, const config::AiConfig& config) {
  const std::string& id = routing.routed_profile ? *routing.routed_profile : config.active_api_id;
  for (const config::ApiProfile& profile : config.api_profiles)
    if (profile.id == id) return profile.effort;
  return std::nullopt;
}

config::ReasoningEffort request_effort(Effort effort) {
  switch (effort) {
    case Effort::Low: return config::ReasoningEffort::Low;
    case Effort::Medium: return config::ReasoningEffort::Medium;
    case Effort::High: return config::ReasoningEffort::High;
  }
  return config::ReasoningEffort::None;
}

}  // namespace

std::optional<Effort> select_turn_effort(provider::TurnRoutingState& routing, config::AiConfig& session_config,
                                         std::string_view text, std::uint64_t estimated_tokens,
                                         std::optional<std::string_view> task_kind, const TurnEffortSignals& signals) {
  const std::optional<Effort> from_profile = profile_effort(routing, session_config);
  const bool automatic = session_config.task.model_routing.auto_effort;
  Effort chosen = Effort::Low;
  if (!automatic) {
    if (!from_profile) {
      routing.effort_level.reset();
      return std::nullopt;
    }
    chosen = *from_profile;
  } else {
    const Kind kind = classify(text, task_kind);
    const std::uint64_t window = signals.min_context_window;
    const std::uint64_t threshold = window != 0 ? window * 3 / 5 : 60000;
    if (signals.verify_same_failure_streak != 0 || signals.reflexion_same_class_streak != 0 ||
        kind == Kind::Research || kind == Kind::Long || estimated_tokens > threshold) {
      chosen = Effort::High;
    } else if (kind == Kind::Code || estimated_tokens > 7999 || session_config.max_tier != config::ToolTier::Core) {
      chosen = Effort::Medium;
    }
    if (from_profile && *from_profile > chosen) chosen = *from_profile;
  }
  routing.effort_level = chosen;
  session_config.reasoning_effort = request_effort(chosen);
  const std::string shown_profile =
      from_profile ? fmt::format("Some(\"{}\")", provider::effort_name(*from_profile)) : std::string("None");
  provider::provider_info(provider::kLogRoute,
                          fmt::format("effort={} source={} profile_effort={} est_tokens={}", provider::effort_name(chosen),
                                      automatic ? "auto" : "profile", shown_profile, estimated_tokens));
  return chosen;
}

}  // namespace zelt::session
