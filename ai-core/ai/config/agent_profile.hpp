// A custom agent that the user has added (an element of `custom_agents`): its identity, its
// instructions and, optionally, the API profile it uses. Its tools and tier are an
// AgentCapability of the task settings; its persona an AgentSoulConfig under `agent_init`.
#pragma once

#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// The first four keys are required (an empty text is accepted); `api_id` missing or null is
// absent and is written only when present. Nothing is checked against other records.
struct AgentProfile {
  std::string id;
  // Display name.
  std::string name;
  std::string description;
  std::string system_prompt;
  // The `id` of the ApiProfile the agent is bound to.
  std::optional<std::string> api_id;

  bool operator==(const AgentProfile&) const = default;
};

constexpr auto record_fields(record::of<AgentProfile>) {
  using R = AgentProfile;
  using record::field;
  return record::describe<R>("AgentProfile", field("id", &R::id), field("name", &R::name),
                             field("description", &R::description), field("system_prompt", &R::system_prompt),
                             field("api_id", &R::api_id, record::default_value, record::skip_if_none));
}
ZELT_RECORD_CODEC_DECLARE(AgentProfile);

}  // namespace zelt::config
