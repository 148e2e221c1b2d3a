// A job for a secondmate (a worker agent that takes a work item of an organisation and reports
// back): the request the secondmate client sends as the body of a job request, with its limits.
// A job run locally keeps its request inside its local job record, written as pretty JSON text
// and read back on the text road.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::agent_org {

struct SecondmateLimits {
  std::uint32_t max_rounds = 12;      // model rounds
  std::uint64_t max_tokens = 200000;
  double max_cost_usd = 1.0;
  std::uint64_t timeout_secs = 1800;
  bool operator==(const SecondmateLimits&) const = default;
};
constexpr auto record_fields(record::of<SecondmateLimits>) {
  using L = SecondmateLimits;
  return record::describe<L>("SecondmateLimits", record::defaults, record::field("max_rounds", &L::max_rounds),
                             record::field("max_tokens", &L::max_tokens), record::field("max_cost_usd", &L::max_cost_usd),
                             record::field("timeout_secs", &L::timeout_secs));
}

struct SecondmateJobRequest {
  std::uint8_t schema = 0;  // format version of the request
  std::string job_id;
  std::string org_id;
  std::string work_item_id;
  std::string secondmate_id;
  std::string mode;
  std::string role;   // the organisation role the job is done in
  std::string agent;  // the agent profile to run
  std::string title;
  std::string goal;
  std::string instructions;
  std::string brief_markdown;
  std::string acceptance;
  std::vector<std::string> context_paths;
  std::optional<std::string> workspace_key;  // written as null when absent
  SecondmateLimits limits;
  std::string idempotency_key;  // makes a repeated request the same job
  bool operator==(const SecondmateJobRequest&) const = default;
};
constexpr auto record_fields(record::of<SecondmateJobRequest>) {
  using R = SecondmateJobRequest;
  return record::describe<R>(
      "SecondmateJobRequest", record::field("schema", &R::schema), record::field("job_id", &R::job_id),
      record::field("org_id", &R::org_id), record::field("work_item_id", &R::work_item_id),
      record::field("secondmate_id", &R::secondmate_id), record::field("mode", &R::mode),
      record::field("role", &R::role), record::field("agent", &R::agent), record::field("title", &R::title),
      record::field("goal", &R::goal), record::field("instructions", &R::instructions, record::default_value),
      record::field("brief_markdown", &R::brief_markdown, record::default_value),
      record::field("acceptance", &R::acceptance, record::default_value),
      record::field("context_paths", &R::context_paths, record::default_value),
      record::field("workspace_key", &R::workspace_key), record::field("limits", &R::limits, record::default_value),
      record::field("idempotency_key", &R::idempotency_key, record::default_value));
}

// A job run locally, one JSON file per job in the folder secondmate/jobs of the organisation's
// folder: its request and when it was made and taken in. Keys the runner writes beside them
// (`endpoint`, `token_env`, `workspace_key`, `last_status`, `last_error`) are skipped on reading.
struct LocalSecondmateJob {
  SecondmateJobRequest request;
  std::string created_at;
  bool ingested = false;
};
constexpr auto record_fields(record::of<LocalSecondmateJob>) {
  using J = LocalSecondmateJob;
  return record::describe<J>("LocalSecondmateJob", record::field("request", &J::request),
                             record::field("created_at", &J::created_at, record::default_value),
                             record::field("ingested", &J::ingested, record::default_value));
}

// One local job read from a job file's whole text; the text road's reader error on failure.
inline Result<LocalSecondmateJob> local_secondmate_job_from_json(std::string_view text) {
  return record::from_text<LocalSecondmateJob>(text);
}

}  // namespace zelt::agent_org
