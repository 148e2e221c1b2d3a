#include "ai/permissions/tool_call_class.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/utf8.hpp"

namespace zelt::permissions {

namespace {

// The argument as text when it is a JSON string.
std::optional<std::string_view> string_arg(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

std::string_view trimmed(std::string_view text) {
  return base::is_valid_utf8(text) ? base::trim_unicode_space(text) : text;
}

// The trimmed `server` and `tool` of an `mcp_call`, or nothing when either is missing, no text
// or blank.
std::optional<std::pair<std::string_view, std::string_view>> trimmed_mcp_names(const nlohmann::json& arguments) {
  const auto server = string_arg(arguments, "server");
  const auto tool = string_arg(arguments, "tool");
  if (!server || !tool) return std::nullopt;
  const std::string_view s = trimmed(*server), t = trimmed(*tool);
  if (s.empty() || t.empty()) return std::nullopt;
  return std::pair{s, t};
}

std::uint8_t risk_of(tools::ToolRisk risk) { return static_cast<std::uint8_t>(risk); }

struct CallClass {
  ToolCategory category;
  std::uint8_t risk;
};

// The rows shared by the category and the risk, for every tool but `mcp_call`.
std::optional<CallClass> non_mcp_class(std::string_view name, const nlohmann::json& arguments) {
  const auto action = string_arg(arguments, "action");
  if (name == "manage_profile") return CallClass{ToolCategory::Shell, 2};
  if (name == "self_config") {
    if (action == "audit" || action == "get") return CallClass{ToolCategory::Read, 0};
    return CallClass{ToolCategory::Shell, 2};
  }
  if (name == "database") {
    if (action == "query") return CallClass{ToolCategory::Read, 0};
    return CallClass{ToolCategory::Shell, 2};
  }
  const auto def = tools::lookup_tool_def(name);
  if (!def) return std::nullopt;
  if (const tools::ToolDef* builtin = def->builtin()) return CallClass{builtin->kind, risk_of(builtin->risk)};
  return CallClass{ToolCategory::Shell, 2};
}

}  // namespace

std::string_view tool_category_name(ToolCategory category) {
  switch (category) {
    case ToolCategory::Read: return "Read";
    case ToolCategory::Write: return "Write";
    case ToolCategory::AppControl: return "AppControl";
    case ToolCategory::Shell: return "Shell";
    case ToolCategory::WebSearch: return "WebSearch";
  }
  return {};
}

std::optional<ToolCategory> tool_call_category(std::string_view name, const nlohmann::json& arguments) {
  const std::string_view current = tools::normalize_legacy_tool_name(name);
  if (current == "mcp_call") {
    const auto names = trimmed_mcp_names(arguments);
    if (!names) return ToolCategory::Write;
    return mcp_tool_category(names->first, names->second);
  }
  const auto cls = non_mcp_class(current, arguments);
  if (!cls) return std::nullopt;
  return cls->category;
}

std::optional<std::uint8_t> tool_call_risk(std::string_view name, const nlohmann::json& arguments) {
  const std::string_view current = tools::normalize_legacy_tool_name(name);
  if (current == "mcp_call") {
    const auto server = string_arg(arguments, "server");
    const auto tool = string_arg(arguments, "tool");
    if (!server || !tool || server->empty() || tool->empty()) return 2;
    return mcp_tool_risk(*server, *tool);
  }
  const auto cls = non_mcp_class(current, arguments);
  if (!cls) return std::nullopt;
  return cls->risk;
}

ToolCategory mcp_tool_category(std::string_view server, std::string_view tool) {
  if (auto entry = lookup_mcp_tool_entry(server, tool)) return entry->category;
  return is_read_only_tool_verb(tool);
}

std::uint8_t mcp_tool_risk(std::string_view server, std::string_view tool) {
  if (auto entry = lookup_mcp_tool_entry(server, tool)) return entry->risk;
  switch (is_read_only_tool_verb(tool)) {
    case ToolCategory::Read:
    case ToolCategory::WebSearch: return 0;
    case ToolCategory::Write:
    case ToolCategory::AppControl: return 1;
    case ToolCategory::Shell: return 2;
  }
  return 2;
}

bool mcp_tool_needs_approval(std::string_view server, std::string_view tool) {
  if (auto entry = lookup_mcp_tool_entry(server, tool)) return entry->needs_approval;
  return is_read_only_tool_verb(tool) != ToolCategory::Read;
}

ToolCategory is_read_only_tool_verb(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::array<std::string_view, 8> kReading{"read",  "get",   "list",     "search",
                                                            "query", "fetch", "describe", "show"};
  static constexpr std::array<std::string_view, 5> kRunning{"run", "exec", "shell", "bash", "command"};
  for (std::string_view verb : kReading)
    if (lower.starts_with(verb)) return ToolCategory::Read;
  for (std::string_view verb : kRunning)
    if (lower.starts_with(verb)) return ToolCategory::Shell;
  return ToolCategory::Write;
}

std::uint8_t tool_verb_class(std::string_view name) {
  static_assert(static_cast<int>(ToolCategory::Read) == 0 && static_cast<int>(ToolCategory::Write) == 1 &&
                static_cast<int>(ToolCategory::Shell) == 3);
  return static_cast<std::uint8_t>(is_read_only_tool_verb(name));
}

ToolCategory mcp_call_confirmation_category(const nlohmann::json& arguments) {
  const auto names = trimmed_mcp_names(arguments);
  if (!names) return ToolCategory::Write;
  if (auto entry = lookup_mcp_tool_entry(names->first, names->second)) return entry->category;
  return is_read_only_tool_verb(names->second);
}

bool is_read_only_external_tool_call(std::string_view name, const nlohmann::json& arguments) {
  const std::string_view current = tools::normalize_legacy_tool_name(name);
  if (current == "mcp_call") return mcp_call_confirmation_category(arguments) == ToolCategory::Read;
  const auto def = tools::lookup_tool_def(current);
  if (!def || def->builtin() == nullptr) return false;
  const ToolCategory kind = def->builtin()->kind;
  return kind == ToolCategory::Read || kind == ToolCategory::WebSearch;
}

}  // namespace zelt::permissions
