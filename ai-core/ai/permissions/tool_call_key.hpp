// Texts that say what a tool call would do, so the same effect is not produced twice: the key of
// any call (compared by the batch's repeat checks, the duplicate check of decided calls and the
// delegation rounds; other parts call it the call signature), and the key of calls with outside
// effects only (recorded per task run so a later run of the task does not repeat a call that
// already succeeded). Equal texts mean the same effect. Pure functions; any thread; never fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::permissions {

// The trimmed text of a JSON string; the empty text for every other value.
std::string json_arg_text(const nlohmann::json& value);

// A named key for the mail tools, `update_workflow` and `request_security_permission`; for every
// other tool the generic key "NAME:" followed by the arguments' "key=compact JSON" pairs in byte
// order of the keys, joined by "&" (no pairs when the arguments are no object).
std::string tool_call_key(std::string_view name, const nlohmann::json& arguments);

// tool_call_key for a call with an effect outside the conversation (by tool and trimmed `action`,
// compared exactly), nothing for every other call. Callers pass merged tool names.
std::optional<std::string> side_effect_call_key(std::string_view name, const nlohmann::json& arguments);

}  // namespace zelt::permissions
