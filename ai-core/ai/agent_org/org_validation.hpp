// Whether an organisation definition may be stored or used: the rules checked before every write of
// `org.json` or a template, when a preset or template becomes an organisation and when templates
// are listed. Only the first broken rule is reported, as the text shown to the user and the model;
// the definition is never repaired. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/agent_org/org_definition.hpp"

namespace zelt::agent_org {

// None when `definition` is valid, else the message of the first broken rule, in this order: its
// id, its workspace (exactly ".zelt-agent/org/{id}"), roles present, kind and sub-teams, each
// role (id, agent, repeats, capability words), the coordinator, the channel kinds, each channel
// (id, mode, role references, default role, IM sources), the trading policy, the budget, each
// secondmate, and no secret key anywhere in its written form.
std::optional<std::string> validate_org_definition(const OrgDefinition& definition);

// None when `source` (trimmed) names one outside chat as "kind:id": 1 to 200 bytes, no blank or
// control character, a non-empty kind of small ASCII letters, digits, "-" and "_" and a non-empty
// id; else the message.
std::optional<std::string> validate_im_source(std::string_view source);

// True for a name of an environment variable as the secondmates' `token_env` takes it: an ASCII
// capital letter or "_", then capitals, digits and "_".
bool is_env_var_name(std::string_view text);

}  // namespace zelt::agent_org
