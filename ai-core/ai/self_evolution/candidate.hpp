// A self-evolution candidate: a proposed change of the agent's configuration, of an agent's soul
// or prompt, or of skill and tool descriptions, with the digests that pin the state it was made
// against, the gate results that judge it and where it stands. The candidate store keeps one file
// per candidate (indented JSON, keys in declaration order); every process reads them alike.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/self_evolution/gate_report.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::self_evolution {

enum class CandidateKind : std::uint8_t { Config, Soul, ResetSoul, MultiEdit };
constexpr auto record_words(record::of<CandidateKind>) {
  return record::words<CandidateKind>("CandidateKind", "config", "soul", "reset_soul", "multi_edit");
}

enum class CandidateStatus : std::uint8_t { Candidate, Promoted, Rejected, RolledBack };
constexpr auto record_words(record::of<CandidateStatus>) {
  return record::words<CandidateStatus>("CandidateStatus", "candidate", "promoted", "rejected", "rolled_back");
}

// One atomic edit of a candidate. `component` is one of "config", "soul", "prompt", "skill_desc"
// and "tool_desc" (taken as written; the engine checks it); `target` names the agent of a soul or
// prompt edit and the skill or tool of a description edit, none for a config edit. The two values
// are free JSON; null is a value.
struct CandidateEdit {
  std::string component = "config";
  std::optional<std::string> target;
  std::string field;
  nlohmann::json old_value;
  nlohmann::json new_value;
  bool operator==(const CandidateEdit&) const = default;
};
constexpr auto record_fields(record::of<CandidateEdit>) {
  using R = CandidateEdit;
  using record::field;
  return record::describe<R>("CandidateEdit", field("component", &R::component, record::default_value),
                             field("target", &R::target, record::default_value), field("field", &R::field),
                             field("old_value", &R::old_value), field("new_value", &R::new_value));
}

// One edit as the agent requests it for a multi-edit candidate; only ever written to a JSON value.
struct RequestedEdit {
  std::string component;
  std::optional<std::string> target;
  std::string field;
  nlohmann::json value;
  bool operator==(const RequestedEdit&) const = default;
};
constexpr auto record_fields(record::of<RequestedEdit>) {
  using R = RequestedEdit;
  using record::field;
  return record::describe<R>("RequestedEdit", field("component", &R::component), field("target", &R::target),
                             field("field", &R::field), field("value", &R::value));
}

// What the value fields hold, by kind:
//   config      `field` the dotted configuration path, `new_value` its new value, the hashes those
//               of the path's old and new values;
//   soul        `field` the soul setting of agent `agent_id`, `new_value` its new text;
//   reset_soul  `field` names the reset, `new_value` null (its hash is the hash of null): the
//               agent's built-in soul comes back;
//   multi_edit  `field` "multi", `edits` the atomic edits, `new_value` the edits' new values and
//               the hashes those of all old and all new values; `component` the edits' distinct
//               components in byte order joined by "+".
// `gate` and `decision` are optional without a default (the array form must hold them, null
// allowed); `base_artifact_hash`, `heldout` and `l2` default to none and may be left off.
struct Candidate {
  std::string id;          // local "%Y%m%d-%H%M%S", "-", 12 hexadecimal digits; the file's name
  std::string created_at;  // local "%Y-%m-%d %H:%M:%S"
  std::string agent_id;
  CandidateKind kind = CandidateKind::Config;
  std::string field;
  std::string old_value_hash;  // SHA-256 of the canonical JSON of the value(s) before
  std::string new_value_hash;
  nlohmann::json new_value;
  std::string base_config_hash;  // of the configuration when made; empty when it gave no JSON
  // Of the skill or tool description files a description edit concerns; none otherwise, and
  // then left out of the file.
  std::optional<std::string> base_artifact_hash;
  std::string snapshot_path;  // "snapshots/{id}.json", relative to the store folder
  CandidateStatus status = CandidateStatus::Candidate;
  std::optional<GateReport> gate;     // the gate run on the evaluation split
  std::optional<GateReport> heldout;  // the held-out run of a promotion
  std::optional<L2Report> l2;
  std::optional<std::string> decision;  // the note of the last decision
  std::string component;
  std::string hypothesis;
  std::string diff;
  std::string eval_split;  // "validation", or "l0" for description edits
  std::uint64_t baseline_cost_tokens = 0;
  std::uint64_t candidate_cost_tokens = 0;
  float noise_band = 0.0F;
  std::vector<CandidateEdit> edits;
  bool operator==(const Candidate&) const = default;
};
constexpr auto record_fields(record::of<Candidate>) {
  using R = Candidate;
  using record::default_value;
  using record::field;
  return record::describe<R>(
      "Candidate", field("id", &R::id), field("created_at", &R::created_at), field("agent_id", &R::agent_id),
      field("kind", &R::kind), field("field", &R::field), field("old_value_hash", &R::old_value_hash),
      field("new_value_hash", &R::new_value_hash), field("new_value", &R::new_value),
      field("base_config_hash", &R::base_config_hash),
      field("base_artifact_hash", &R::base_artifact_hash, default_value, record::skip_if_none),
      field("snapshot_path", &R::snapshot_path), field("status", &R::status), field("gate", &R::gate),
      field("heldout", &R::heldout, default_value), field("l2", &R::l2, default_value),
      field("decision", &R::decision), field("component", &R::component, default_value),
      field("hypothesis", &R::hypothesis, default_value), field("diff", &R::diff, default_value),
      field("eval_split", &R::eval_split, default_value),
      field("baseline_cost_tokens", &R::baseline_cost_tokens, default_value),
      field("candidate_cost_tokens", &R::candidate_cost_tokens, default_value),
      field("noise_band", &R::noise_band, default_value), field("edits", &R::edits, default_value));
}
ZELT_RECORD_CODEC_DECLARE(Candidate);

// A whole candidate file's text (only white space after the record).
Result<Candidate> candidate_from_json(std::string_view text);

// The candidate file's text: indented by two spaces, keys in declaration order,
// `base_artifact_hash` left out when none, every other key written (none as null).
std::string candidate_to_json(const Candidate& candidate);

// The display names of the words, as messages name them: "Config" … "MultiEdit",
// "Candidate" … "RolledBack".
std::string_view candidate_kind_name(CandidateKind kind);
std::string_view candidate_status_name(CandidateStatus status);

}  // namespace zelt::self_evolution
