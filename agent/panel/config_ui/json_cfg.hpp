// Reaching into the agent's configuration document, which the configuration pages edit in place:
// get-or-create an object or array member, set a text member, and one agent's entry under
// `agent_init.agents`. A missing path, or one holding a value of another kind, is created or
// replaced on the spot (the old value is dropped), so a page can always bind its controls. Object
// members stay ordered by key. None of these fails.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/panel/api/reply_members.hpp"

namespace zelt::panel {

// That member's text, or `fallback` when it is missing or not a text.
std::string json_text_or(const nlohmann::json& value, std::string_view key, std::string_view fallback = {});

// `value` made an object when it is not one, then its member `key` made an object when missing or
// not one; gives that member.
nlohmann::json& json_entry_mut(nlohmann::json& value, std::string_view key);

// As `json_entry_mut` for an array member.
nlohmann::json& json_array_entry_mut(nlohmann::json& value, std::string_view key);

// Sets `object[key]` to the text; `object` must be an object or null (null becomes an object).
void json_set_string(nlohmann::json& object, std::string_view key, std::string_view text);

// `agent_init.agents.<agent_id>`: an existing object unchanged, anything else replaced by the
// default entry (empty texts, `customized` false, `tone` "Balanced").
nlohmann::json& agent_init_entry_mut(nlohmann::json& document, std::string_view agent_id);

}  // namespace zelt::panel
