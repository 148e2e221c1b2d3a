// The tools that ask the session to act instead of acting themselves: asking the user, switching
// the API profile, agent or topic, managing skills and delegating. Each answers a marker text (its
// first line names the action, the following lines carry the values) that the session reads once
// the batch is over; the custom-tool tools answer a preview of what the approved road will do.
// Log target "ai.tool".
//
// Thread-safety: any thread; registration at start-up.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "base/record/record.hpp"

namespace zelt::tools {

inline constexpr std::string_view kAskUserMarker = "__ASK_USER__\n";

// The question `ask_user` hands back after kAskUserMarker, and the session reads back from the
// rest of a result that begins with the marker's 13 bytes. `options` may be missing (none).
struct AskUser {
  std::string question;
  std::vector<std::string> options;
  std::string assumed_default;
  bool operator==(const AskUser&) const = default;
};
constexpr auto record_fields(record::of<AskUser>) {
  return record::describe<AskUser>("AskUser", record::field("question", &AskUser::question),
                                   record::field("options", &AskUser::options, record::default_value),
                                   record::field("assumed_default", &AskUser::assumed_default));
}

// Its compact JSON, keys in the order question, options (an array, empty when none was given),
// assumed_default.
std::string write_ask_user_json(const AskUser& ask);
// The question read back from the text after the marker line; an error when it does not read (the
// result then stays an ordinary tool result).
Result<AskUser> ask_user_from_json(std::string_view text);

// The skill id of a skill call: `name`, else (only when `name` is absent) `skill_id`, as a string
// whose trimmed text is not empty; the trimmed text. Otherwise the error
// "缺少 `name`（技能 id，可先用 skill(action=list) 查看）".
std::expected<std::string, std::string> skill_id_arg(const nlohmann::json& arguments);

// The body of one marker tool, by dispatch name (ask_user, switch_api, switch_agent,
// switch_topic, new_conversation, list_skills, reload_skills, load_skill, unload_skill,
// uninstall_skill, install_skill, delegate_to_agent, register_custom_tool,
// unregister_custom_tool, checkpoint). An empty function for any other name.
ToolBody session_marker_tool_body(std::string_view dispatch_name);

// Registers the bodies above on the dispatcher's road. Idempotent; call at start-up.
void register_session_marker_tool_bodies();

}  // namespace zelt::tools
