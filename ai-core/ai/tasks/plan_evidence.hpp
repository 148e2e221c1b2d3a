// The readers of plan evidence out of the texts a model writes into the plan tool's arguments:
// one evidence item from a JSON value, the evidence of each step of a step list, and the single
// evidence of a step's completion. Lenient and never failing: what cannot be read gives nothing.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/tasks/execution_plan.hpp"

namespace zelt::tasks {

// One evidence item: a non-blank string (kind "manual", the trimmed text as summary), or an
// object with a summary ("summary", "description" or "note"), a command ("command", "cmd"), an
// artifact ("artifact", "path") or a checkpoint ("checkpoint_id", "checkpoint"), with its exit
// code ("exit_code", "exit") and kind (given, else command, checkpoint, artifact or manual by
// what it carries). None otherwise.
std::optional<PlanEvidence> parse_plan_evidence(const nlohmann::json& value);

// The evidence of a JSON array of steps, keyed by step number (each element counts from 1): an
// element's "evidence", else its "evidences", read as one item (a text or object) or item by item
// (an array); a step whose items all fail, or that has neither key, gets no entry. Not an array:
// an empty map.
std::map<std::uint64_t, std::vector<PlanEvidence>> parse_step_evidence_map(std::string_view text);

// True for a JSON object that names evidence: it has "evidence", or one of "kind", "command",
// "summary" or "checkpoint_id".
bool names_plan_evidence(const nlohmann::json& value);

// The evidence of one JSON object: its "evidence" value, else the whole object when it has one of
// "kind", "command", "summary" or "checkpoint_id". None for invalid JSON, another value, or
// what parse_plan_evidence refuses.
std::optional<PlanEvidence> parse_single_evidence(std::string_view text);

}  // namespace zelt::tasks
