// What passes between the self-evolution gate and the child copy of the agent that replays the
// evaluation cases: the input the gate writes to a file (`GateInput`) and the outcome the child
// prints as one compact line on its standard output (`GateOutcome`). Both sides read the other's
// text as outside text, under the engine's limits (UTF-8, nesting). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/agent_init_config.hpp"
#include "ai/provider/gate_edit.hpp"
#include "base/record/record.hpp"

namespace zelt::provider {

// The split of a GateInput without one: the validation case sets.
inline constexpr std::string_view kDefaultGateSplit = "validation";

// One candidate to judge. `kind` is "config", "soul", "reset_soul" or "multi_edit" (the reader
// takes any text; the run refuses others); `field` the configuration key of "config", the soul
// setting of "soul". `baseline_value` and `new_value` are required, null being a value;
// `baseline_soul` is none when missing or null (the built-in soul is then taken) but must stand in
// the array form; `split` "heldout" runs the held-out set, anything else the validation sets.
// `prompt_language` "en" or "english" in any case selects English prompts, any other text Chinese.
struct GateInput {
  std::string agent_id;
  std::string kind;
  std::string field;
  nlohmann::json baseline_value;
  nlohmann::json new_value;
  std::optional<config::AgentSoulConfig> baseline_soul;
  std::string prompt_language;
  bool local_light_mode = false;
  std::string split{kDefaultGateSplit};
  std::vector<GateEdit> edits;  // applied in order by a "multi_edit"
  bool operator==(const GateInput&) const = default;
};
constexpr auto record_fields(record::of<GateInput>) {
  using R = GateInput;
  using record::field;
  return record::describe<R>(
      "GateInput", field("agent_id", &R::agent_id), field("kind", &R::kind), field("field", &R::field),
      field("baseline_value", &R::baseline_value), field("new_value", &R::new_value),
      field("baseline_soul", &R::baseline_soul), field("prompt_language", &R::prompt_language),
      field("local_light_mode", &R::local_light_mode), field("split", &R::split, record::default_value),
      field("edits", &R::edits, record::default_value));
}

// The result of the replays: pass rates from 0 to 1 (1 when no case ran) and one line per failed
// case, "[{case}] 基线失败（gate 环境异常）: {reasons}" or "[{case}] 候选失败: {reasons}".
struct GateOutcome {
  std::string split;
  float baseline = 0.0F;
  float candidate = 0.0F;
  std::uint64_t cases_total = 0;
  std::vector<std::string> cases_failed;
  std::uint64_t duration_ms = 0;
  bool operator==(const GateOutcome&) const = default;
};
constexpr auto record_fields(record::of<GateOutcome>) {
  using R = GateOutcome;
  using record::field;
  return record::describe<R>("GateOutcome", field("split", &R::split, record::default_value),
                             field("baseline", &R::baseline), field("candidate", &R::candidate),
                             field("cases_total", &R::cases_total, record::usize),
                             field("cases_failed", &R::cases_failed), field("duration_ms", &R::duration_ms));
}

}  // namespace zelt::provider
