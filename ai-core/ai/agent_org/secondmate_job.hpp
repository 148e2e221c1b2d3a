// A secondmate (a worker agent on another host that takes a work item of an organisation and
// reports back) as the organisation's definition lists it, and a job for it: the request the
// secondmate client sends as the body of a job request, with its limits, and the dispatching
// side's record of a job it sent. The bearer token is never in these records: `token_env` names
// the environment variable that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::agent_org {

// An agent on another host that takes work items: its endpoint and the name of the environment
// variable that holds its bearer token (the name only, never the token), its mode and the
// workspace it works in there.
struct Secondmate {
  std::string id;
  std::string agent;
  std::string host;
  std::optional<std::string> endpoint;
  std::optional<std::string> token_env;
  bool enabled = true;
  std::string mode = "report";
  std::optional<std::string> workspace_key;
  bool operator==(const Secondmate&) const = default;
};
constexpr auto record_fields(record::of<Secondmate>) {
  using S = Secondmate;
  return record::describe<S>("Secondmate", record::field("id", &S::id), record::field("agent", &S::agent),
                             record::field("host", &S::host, record::default_value),
                             record::field("endpoint", &S::endpoint, record::default_value, record::skip_if_none),
                             record::field("token_env", &S::token_env, record::default_value, record::skip_if_none),
                             record::field("enabled", &S::enabled, record::default_value),
                             record::field("mode", &S::mode, record::default_value),
                             record::field("workspace_key", &S::workspace_key, record::default_value, record::skip_if_none));
}

// A secondmate's answer to the health request: whether it takes jobs, its program version, the
// job modes it offers and the workspace keys a job may name.
struct SecondmateHealth {
  bool ok = false;
  std::string version;
  std::vector<std::string> capabilities;
  std::vector<std::string> workspace_keys;
  bool operator==(const SecondmateHealth&) const = default;
};
constexpr auto record_fields(record::of<SecondmateHealth>) {
  using H = SecondmateHealth;
  return record::describe<H>("SecondmateHealth", record::field("ok", &H::ok),
                             record::field("version", &H::version, record::default_value),
                             record::field("capabilities", &H::capabilities, record::default_value),
                             record::field("workspace_keys", &H::workspace_keys, record::default_value));
}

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
  std::optional<std::string> workspace_key;  // none when missing, in either form; written as null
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
      record::field("workspace_key", &R::workspace_key, record::default_value),
      record::field("limits", &R::limits, record::default_value),
      record::field("idempotency_key", &R::idempotency_key, record::default_value));
}

// What a secondmate reports of one job: its model tokens and its cost (a cost that is not a
// finite number is written as null).
struct SecondmateUsage {
  std::uint64_t tokens = 0;
  double cost_usd = 0.0;
  bool operator==(const SecondmateUsage&) const = default;
};
constexpr auto record_fields(record::of<SecondmateUsage>) {
  using U = SecondmateUsage;
  return record::describe<U>("SecondmateUsage", record::defaults, record::field("tokens", &U::tokens),
                             record::field("cost_usd", &U::cost_usd));
}

// The report of a finished job.
struct SecondmateJobResult {
  std::string summary;
  std::string report_markdown;
  std::vector<std::string> warnings;
  bool operator==(const SecondmateJobResult&) const = default;
};
constexpr auto record_fields(record::of<SecondmateJobResult>) {
  using R = SecondmateJobResult;
  return record::describe<R>("SecondmateJobResult", record::defaults, record::field("summary", &R::summary),
                             record::field("report_markdown", &R::report_markdown), record::field("warnings", &R::warnings));
}

// The state of one job as the secondmate's job routes answer it: every key written, in this
// order, absent ones as null; every key has a default when read.
struct SecondmateJobStatus {
  std::string job_id;
  std::string status;                   // "queued", "running", "done", "failed" or "cancelled"
  std::optional<std::string> progress;  // the serving side writes the status word here too
  SecondmateUsage usage;
  std::optional<SecondmateJobResult> result;  // set once the job is done
  std::optional<std::string> error;           // set when the job failed
  std::string created_at;                     // local "%Y-%m-%d %H:%M:%S"
  std::string updated_at;
  bool operator==(const SecondmateJobStatus&) const = default;
};
constexpr auto record_fields(record::of<SecondmateJobStatus>) {
  using S = SecondmateJobStatus;
  return record::describe<S>("SecondmateJobStatus", record::defaults, record::field("job_id", &S::job_id),
                             record::field("status", &S::status), record::field("progress", &S::progress),
                             record::field("usage", &S::usage), record::field("result", &S::result),
                             record::field("error", &S::error), record::field("created_at", &S::created_at),
                             record::field("updated_at", &S::updated_at));
}

// A job sent to a secondmate, as the dispatching side keeps it: one JSON file per job, named after
// the job id, in the folder secondmate/jobs of the organisation's folder. `token_env` and
// `workspace_key` may be missing from an object but hold their place (null or a text) in the array
// form, so an array needs five values at least. Every key is written, absent ones as null.
struct LocalSecondmateJob {
  SecondmateJobRequest request;  // as it was sent
  std::string endpoint;          // the secondmate's base address
  std::optional<std::string> token_env;
  std::optional<std::string> workspace_key;
  std::string created_at;   // local time, "%Y-%m-%d %H:%M:%S"
  bool ingested = false;    // the job's result has been taken into the work item
  std::string last_status;  // the status word last reported, or "timeout" / "failed"
  std::string last_error;
  bool operator==(const LocalSecondmateJob&) const = default;
};
constexpr auto record_fields(record::of<LocalSecondmateJob>) {
  using J = LocalSecondmateJob;
  return record::describe<J>("LocalSecondmateJob", record::field("request", &J::request),
                             record::field("endpoint", &J::endpoint), record::field("token_env", &J::token_env),
                             record::field("workspace_key", &J::workspace_key),
                             record::field("created_at", &J::created_at),
                             record::field("ingested", &J::ingested, record::default_value),
                             record::field("last_status", &J::last_status, record::default_value),
                             record::field("last_error", &J::last_error, record::default_value));
}

// The records read from parsed JSON values (a secondmate entry, the replies of a secondmate): an
// object by key, an array by position; any other value is the invalid-type error naming the record.
Result<Secondmate> secondmate_from_value(const nlohmann::json& value);
Result<SecondmateHealth> secondmate_health_from_value(const nlohmann::json& value);
Result<SecondmateJobStatus> secondmate_job_status_from_value(const nlohmann::json& value);
Result<SecondmateJobResult> secondmate_job_result_from_value(const nlohmann::json& value);
Result<SecondmateUsage> secondmate_usage_from_value(const nlohmann::json& value);

// One local job read from a job file's whole text; the text road's reader error on failure.
Result<LocalSecondmateJob> local_secondmate_job_from_json(std::string_view text);

}  // namespace zelt::agent_org
