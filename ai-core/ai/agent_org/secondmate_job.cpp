#include "ai/agent_org/secondmate_job.hpp"

#include <nlohmann/json.hpp>

namespace zelt::agent_org {

Result<Secondmate> secondmate_from_value(const nlohmann::json& value) { return record::from_json<Secondmate>(value); }

Result<SecondmateHealth> secondmate_health_from_value(const nlohmann::json& value) {
  return record::from_json<SecondmateHealth>(value);
}

Result<SecondmateJobStatus> secondmate_job_status_from_value(const nlohmann::json& value) {
  return record::from_json<SecondmateJobStatus>(value);
}

Result<SecondmateJobResult> secondmate_job_result_from_value(const nlohmann::json& value) {
  return record::from_json<SecondmateJobResult>(value);
}

Result<SecondmateUsage> secondmate_usage_from_value(const nlohmann::json& value) {
  return record::from_json<SecondmateUsage>(value);
}

Result<LocalSecondmateJob> local_secondmate_job_from_json(std::string_view text) {
  return record::from_text<LocalSecondmateJob>(text);
}

}  // namespace zelt::agent_org
