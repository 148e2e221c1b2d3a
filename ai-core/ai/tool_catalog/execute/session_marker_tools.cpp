#include "ai/tool_catalog/execute/session_marker_tools.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/checkpoint_tool.hpp"
#include "ai/tool_catalog/execute/delegation_marker.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {

namespace {

constexpr std::string_view kMissingAssumedDefault =
    "缺少 `assumed_default`：它是**必填**的 —— 用户不回答时你会怎么做？（例如「按 conf/app.toml 继续」）。"
    "                 本工具**不硬停回合**，所以必须知道你不被回答时往哪走。";

std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ToolBodyOutcome ask_user_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(question, call, "question");
  auto assumed = optional_str_arg(call.arguments, "assumed_default");
  if (!assumed) return ToolBodyOutcome::refused(std::string(kMissingAssumedDefault));
  AskUser ask{question, {}, *assumed};
  if (auto it = call.arguments.find("options"); it != call.arguments.end() && it->is_array())
    for (const auto& option : *it)
      if (option.is_string()) ask.options.push_back(option.get<std::string>());
  return ToolBodyOutcome::output(std::string(kAskUserMarker) + write_ask_user_json(ask));
}

ToolBodyOutcome switch_api_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(profile_id, call, "profile_id");
  return ToolBodyOutcome::output(
      fmt::format("__SWITCH_API__\n{}\n{}", profile_id, flag_text(flag_arg_unless_false(call.arguments, "persist"))));
}

ToolBodyOutcome switch_agent_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(agent_id, call, "agent_id");
  return ToolBodyOutcome::output(fmt::format("__SWITCH_AGENT__\n{}", agent_id));
}

ToolBodyOutcome switch_topic_body(const ToolBodyCall& call) {
  const auto id = optional_str_arg(call.arguments, "conversation_id").value_or(std::string());
  const auto title = optional_str_arg(call.arguments, "title").value_or(std::string());
  if (id.empty() && title.empty()) return ToolBodyOutcome::refused("switch_topic 需要 conversation_id 或 title");
  return ToolBodyOutcome::output(fmt::format("__SWITCH_TOPIC__\n{}\n{}", id, title));
}

ToolBodyOutcome new_conversation_body(const ToolBodyCall& call) {
  return ToolBodyOutcome::output(
      fmt::format("__NEW_TOPIC__\n{}", optional_str_arg(call.arguments, "title").value_or(std::string())));
}

ToolBody fixed_marker(std::string_view marker) {
  return [text = std::string(marker)](const ToolBodyCall&) { return ToolBodyOutcome::output(text); };
}

ToolBody skill_marker(std::string_view marker) {
  return [prefix = std::string(marker)](const ToolBodyCall& call) {
    auto id = skill_id_arg(call.arguments);
    if (!id) return ToolBodyOutcome::refused(std::move(id.error()));
    return ToolBodyOutcome::output(prefix + "\n" + *id);
  };
}

// On this road nobody has approved the installation, so the model's acknowledge_risk and force
// are not carried: the marker always asks for the checks (both written false). The approved road
// carries the user's approval.
ToolBodyOutcome install_skill_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(source, call, "source");
  return ToolBodyOutcome::output(
      fmt::format("__INSTALL_SKILL__\n{}\n{}\nfalse\nfalse", source, flag_text(true_flag_arg(call.arguments, "overwrite"))));
}

// The batch's items as the session reads them (objects with `agent_id` and `task`): the tool's
// schema offers `tasks` as task texts for the call's agent, so a text becomes such an object, and
// an object that names no agent gets the call's; anything else goes on as given.
nlohmann::json batch_items(const nlohmann::json& tasks, const std::string& agent_id) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& item : tasks) {
    if (item.is_string()) {
      items.push_back({{"agent_id", agent_id}, {"task", item}});
    } else if (item.is_object() && !item.contains("agent_id")) {
      auto named = item;
      named["agent_id"] = agent_id;
      items.push_back(std::move(named));
    } else {
      items.push_back(item);
    }
  }
  return items;
}

ToolBodyOutcome delegate_to_agent_body(const ToolBodyCall& call) {
  ZELT_REQUIRED_ARG(agent_id, call, "agent_id");
  if (auto tasks = call.arguments.find("tasks"); tasks != call.arguments.end() && tasks->is_array())
    return ToolBodyOutcome::direct(std::string(kDelegationBatchMarker) + compact(batch_items(*tasks, agent_id)));
  ZELT_REQUIRED_ARG(task, call, "task");
  const auto schema = optional_str_arg(call.arguments, "output_schema").value_or(std::string());
  const auto work_item = optional_str_arg(call.arguments, "work_item_id");
  auto budget = call.arguments.find("budget");
  const auto limits = parse_delegation_limits(budget == call.arguments.end() ? nullptr : &*budget);
  return ToolBodyOutcome::output(build_delegation_marker(agent_id, task, schema, work_item, limits));
}

ToolBody custom_tool_preview(std::string_view pattern) {
  return [pattern = std::string(pattern)](const ToolBodyCall& call) {
    ZELT_REQUIRED_ARG(name, call, "name");
    return ToolBodyOutcome::output(fmt::format(fmt::runtime(pattern), name));
  };
}

std::vector<std::pair<std::string_view, ToolBody>> marker_bodies() {
  return {
      {"ask_user", ask_user_body},
      {"switch_api", switch_api_body},
      {"switch_agent", switch_agent_body},
      {"switch_topic", switch_topic_body},
      {"new_conversation", new_conversation_body},
      {"list_skills", fixed_marker("__LIST_SKILLS__")},
      {"reload_skills", fixed_marker("__RELOAD_SKILLS__")},
      {"load_skill", skill_marker("__LOAD_SKILL__")},
      {"unload_skill", skill_marker("__UNLOAD_SKILL__")},
      {"uninstall_skill", skill_marker("__UNINSTALL_SKILL__")},
      {"install_skill", install_skill_body},
      {"delegate_to_agent", delegate_to_agent_body},
      {"register_custom_tool", custom_tool_preview("将注册自定义工具 `{}`")},
      {"unregister_custom_tool", custom_tool_preview("将移除自定义工具 `{}`")},
      {"checkpoint",
       [](const ToolBodyCall& call) {
         auto marker = checkpoint_tool_request(call.arguments);
         return marker ? ToolBodyOutcome::output(std::move(*marker)) : ToolBodyOutcome::failed(std::move(marker.error()));
       }},
  };
}

}  // namespace

std::expected<std::string, std::string> skill_id_arg(const nlohmann::json& arguments) {
  if (arguments.is_object()) {
    auto it = arguments.find("name");
    if (it == arguments.end()) it = arguments.find("skill_id");
    if (it != arguments.end() && it->is_string()) {
      const auto trimmed = base::trim_unicode_space(it->get_ref<const std::string&>());
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  return std::unexpected(std::string("缺少 `name`（技能 id，可先用 skill(action=list) 查看）"));
}

ToolBody session_marker_tool_body(std::string_view dispatch_name) {
  for (auto& [name, body] : marker_bodies())
    if (name == dispatch_name) return body;
  return {};
}

void register_session_marker_tool_bodies() {
  for (auto& [name, body] : marker_bodies()) register_tool_body(std::string(name), ToolRoad::Dispatcher, body);
}

std::string write_ask_user_json(const AskUser& ask) { return record::to_text_compact(ask); }

Result<AskUser> ask_user_from_json(std::string_view text) { return record::from_text<AskUser>(text); }

}  // namespace zelt::tools
