// The agents' personas, held under the configuration key `agent_init`: the context about the
// user that every agent receives, and one persona per agent.
#pragma once

#include <map>
#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// The tone an agent speaks in. Stored capitalised.
enum class AgentTone { Balanced, Formal, Casual, Technical, Friendly };

constexpr auto record_words(record::of<AgentTone>) {
  return record::words<AgentTone>("AgentTone", "Balanced", "Formal", "Casual", "Technical", "Friendly");
}

// One agent's persona. Every key but `full_prompt_override` is required.
struct AgentSoulConfig {
  // The user has changed this persona.
  bool customized = false;
  std::string display_name;
  std::string role_description;
  // The agent's character.
  std::string soul;
  std::string operating_rules;
  // Context about the user for this agent.
  std::string user_context;
  std::string custom_instructions;
  // A full prompt given in place of the composed one; empty when none.
  std::string full_prompt_override;
  AgentTone tone = AgentTone::Balanced;

  bool operator==(const AgentSoulConfig&) const = default;
};

constexpr auto record_fields(record::of<AgentSoulConfig>) {
  using R = AgentSoulConfig;
  using record::field;
  return record::describe<R>(
      "AgentSoulConfig", field("customized", &R::customized), field("display_name", &R::display_name),
      field("role_description", &R::role_description), field("soul", &R::soul),
      field("operating_rules", &R::operating_rules), field("user_context", &R::user_context),
      field("custom_instructions", &R::custom_instructions),
      field("full_prompt_override", &R::full_prompt_override, record::default_value), field("tone", &R::tone));
}
ZELT_RECORD_CODEC_DECLARE(AgentSoulConfig);

// Both keys are required, so reading never yields the member initialisers (empty context, no
// personas); they are the value of a configuration without `agent_init`. The keys of `agents`
// name agents and are not checked against the agents that exist.
struct AgentInitConfig {
  std::string global_user_context;
  std::map<std::string, AgentSoulConfig> agents;

  bool operator==(const AgentInitConfig&) const = default;
};

constexpr auto record_fields(record::of<AgentInitConfig>) {
  using R = AgentInitConfig;
  return record::describe<R>("AgentInitConfig", record::field("global_user_context", &R::global_user_context),
                             record::field("agents", &R::agents));
}
ZELT_RECORD_CODEC_DECLARE(AgentInitConfig);

}  // namespace zelt::config
