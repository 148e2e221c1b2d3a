#include "ai/permissions/coordinator_calls.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "ai/permissions/tool_call_class.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::permissions {

namespace {

constexpr std::array<std::string_view, 7> kDocumentExtensions = {"md", "markdown", "txt", "rst", "org", "adoc",
                                                                  "asciidoc"};

constexpr std::array<std::string_view, 19> kCoordinatorTools = {
    "memory",          "recall",         "forget",          "ask_user",       "remember",
    "agent_org",       "new_topic",      "switch_api",      "report_issue",   "switch_agent",
    "memory_search",   "workflow_list",  "correct_memory",  "request_access", "update_workflow",
    "workflow_status", "session_control", "new_conversation", "delegate_to_agent"};

bool writes_document(const nlohmann::json& args) {
  std::string target;
  if (args.is_object()) {
    auto it = args.find("path");
    if (it == args.end()) it = args.find("file");
    if (it != args.end() && it->is_string()) target = it->get<std::string>();
  }
  target = std::string(base::trim_unicode_space(target));
  std::ranges::replace(target, '\\', '/');
  while (target.starts_with("./")) target.erase(0, 2);
  const auto dot = target.rfind('.');
  const auto slash = target.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const auto extension = base::ascii_lower(std::string_view(target).substr(dot + 1));
  return std::ranges::find(kDocumentExtensions, extension) != kDocumentExtensions.end();
}

bool lists_tool(const std::vector<std::string>& tools, std::string_view tool) {
  const auto wanted = tools::canonical_tool_name(tool);
  return std::ranges::any_of(tools, [&](const std::string& listed) { return tools::canonical_tool_name(listed) == wanted; });
}

}  // namespace

TeamRoster team_roster(const agent_org::OrgDefinition& team) {
  TeamRoster roster;
  roster.name = team.name;
  for (const auto& role : team.roles) {
    std::string agent(base::trim_unicode_space(role.agent));
    if (role.id == team.coordinator) roster.coordinator = agent;
    roster.members.push_back({std::move(agent), role.tools});
  }
  return roster;
}

bool is_doc_only_write_call(const TeamRoster& team, std::string_view tool_name, const nlohmann::json& args) {
  const std::string tool(tools::normalize_legacy_tool_name(tool_name));
  bool member_test = tool == "fetch_url" || tool == "web_search";
  if (tool == "write_file") {
    if (writes_document(args)) return true;
  } else if (!member_test) {
    if (tool == "git") {
      const auto it = args.is_object() ? args.find("action") : args.end();
      return it != args.end() && it->is_string() && (*it == "log" || *it == "diff");
    }
    if (std::ranges::find(kCoordinatorTools, tool) != kCoordinatorTools.end()) return true;
    if (tool == "mcp_call") return is_read_only_external_tool_call(tool, args);
  }
  if (!member_test) {
    if (const auto def = tools::lookup_tool_def(tool); def && def->builtin()) {
      const auto kind = def->builtin()->kind;
      if (kind == tools::ToolKind::Read || kind == tools::ToolKind::WebSearch) return true;
    }
  }
  return std::ranges::none_of(team.members, [&](const TeamRoster::Member& member) {
    return member.agent_id != team.coordinator && lists_tool(member.tools, tool);
  });
}

}  // namespace zelt::permissions
