// The settings of the per-turn model router, held under `task.model_routing`: whether it runs,
// whether its choice is applied, which overrides it honours, how it treats reasoning effort, and
// the budget of one task.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ai/config/effort.hpp"
#include "base/record/record.hpp"

namespace zelt::config {

// With `auto` the router applies its choice to the turn; with `suggest` it only proposes it.
enum class ModelRoutingMode { Suggest, Auto };

constexpr auto record_words(record::of<ModelRoutingMode>) {
  return record::words<ModelRoutingMode>("ModelRoutingMode", "suggest", "auto");
}

// When a turn would go over a task budget: go on with a notice to the user, or stop the turn.
enum class BudgetExceededAction { Ask, Stop };

constexpr auto record_words(record::of<BudgetExceededAction>) {
  return record::words<BudgetExceededAction>("BudgetExceededAction", "ask", "stop");
}

// Per team, the names the router looks up and the API profile ids bound to them.
using TeamBindings = std::map<std::string, std::map<std::string, std::string>>;

// Every key defaults: `{}`, `[]` and task settings without `model_routing` all give the member
// initialisers. `team_bindings` is left out in writing when empty; a team with an empty map is a
// valid entry and is kept. The maps keep no order that anything may rely on.
struct ModelRoutingSettings {
  bool enabled = false;
  ModelRoutingMode mode = ModelRoutingMode::Suggest;
  bool allow_project_overrides = false;
  bool allow_team_overrides = false;
  TeamBindings team_bindings;
  // The router chooses the reasoning effort of the turn.
  bool auto_effort = false;
  // The effort to escalate to after a failure.
  Effort effort_fallback = Effort::High;
  // US dollars per task; 0 (or less) sets no limit.
  double task_budget_usd = 0.0;
  // Tokens per task; 0 sets no limit.
  std::uint64_t task_budget_tokens = 0;
  BudgetExceededAction on_budget_exceeded = BudgetExceededAction::Ask;

  bool operator==(const ModelRoutingSettings&) const = default;
};

constexpr auto record_fields(record::of<ModelRoutingSettings>) {
  using R = ModelRoutingSettings;
  using record::field;
  return record::describe<R>(
      "ModelRoutingSettings", record::defaults, field("enabled", &R::enabled), field("mode", &R::mode),
      field("allow_project_overrides", &R::allow_project_overrides),
      field("allow_team_overrides", &R::allow_team_overrides),
      field("team_bindings", &R::team_bindings, record::skip_if_empty), field("auto_effort", &R::auto_effort),
      field("effort_fallback", &R::effort_fallback), field("task_budget_usd", &R::task_budget_usd),
      field("task_budget_tokens", &R::task_budget_tokens), field("on_budget_exceeded", &R::on_budget_exceeded));
}
ZELT_RECORD_CODEC_DECLARE(ModelRoutingSettings);

}  // namespace zelt::config
