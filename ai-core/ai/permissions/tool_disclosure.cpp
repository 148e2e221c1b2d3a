#include "ai/permissions/tool_disclosure.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/sub_agent_policy.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "ai/tool_catalog/registry/tool_request_defs.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::permissions {
namespace {

using tools::ToolTier;

// What the report and the tests read of one tool's definition.
struct ToolFacts {
  ToolTier tier = tools::kCustomToolTier;
  tools::ToolKind kind = tools::kCustomToolKind;
  tools::ToolRisk risk = tools::kCustomToolRisk;
  bool confirm = tools::kCustomToolConfirm;
  std::string description;
};

std::optional<ToolFacts> facts_of(std::string_view tool) {
  const auto def = tools::lookup_tool_def(tool);
  if (!def) return std::nullopt;
  if (const auto* entry = def->builtin())
    return ToolFacts{entry->tier, entry->kind, entry->risk, entry->confirm, std::string(entry->description)};
  return ToolFacts{.description = def->custom()->description};
}

const config::AgentCapability* limits_for(const DisclosureFacts& facts, std::string_view agent_id) {
  const auto it = facts.agent_limits.find(std::string(agent_id));
  return it == facts.agent_limits.end() ? nullptr : &it->second;
}

bool names(const std::vector<std::string>& list, std::string_view canonical) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& entry) { return tools::canonical_tool_name(entry) == canonical; });
}

std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == limit) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

std::optional<ToolTier> tier_filter(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto word = base::ascii_lower(base::trim_unicode_space(*text));
  if (word == "core") return ToolTier::Core;
  if (word == "standard" || word == "std") return ToolTier::Standard;
  if (word == "extended" || word == "ext") return ToolTier::Extended;
  return std::nullopt;
}

std::string hidden_by(const DisclosureFacts& facts, const config::AgentCapability* limits, std::string_view canonical,
                      ToolTier tier, bool open_for_turn) {
  if (open_for_turn) return "none";
  if (limits) {
    if (limits->max_tier && *limits->max_tier < tier) return "tier";
    if (limits->tools_allow && !names(*limits->tools_allow, canonical)) return "agent_allow";
    if (names(limits->tools_deny, canonical)) return "agent_deny";
  }
  if (facts.tier < tier) return "tier";
  if (facts.read_only_turn && tools::is_state_changing_tool(canonical)) return "phase";
  return "none";
}

}  // namespace

DisclosureFacts disclosure_facts(const config::AiConfig& config) {
  const auto& turn = tools::current_turn_context();
  return DisclosureFacts{.tier = config.max_tier,
                         .permissions = config.permissions,
                         .agent_limits = config.task.agent_capabilities,
                         .read_only_turn = turn && turn->read_only};
}

bool is_tool_disclosed(const DisclosureFacts& facts, std::string_view agent_id, std::string_view tool) {
  const auto canonical = tools::canonical_tool_name(tool);
  if (tools::tool_override_is_deny(facts.permissions, canonical)) return false;
  const auto def = facts_of(canonical);
  if (!def) return false;
  if (facts.tier < def->tier) return false;
  if (const auto* limits = limits_for(facts, agent_id))
    if (!tools::agent_capability_allows_tool(canonical, *limits)) return false;
  if (facts.read_only_turn && tools::is_state_changing_tool(canonical)) return false;
  return true;
}

std::string explain_tool_access(const DisclosureFacts& facts, std::string_view agent_id,
                                std::optional<std::string_view> query, std::optional<std::string_view> tier,
                                bool include_hidden, const GrantFacts& grant_facts) {
  std::string needle;
  if (query) needle = base::unicode_lower(base::trim_unicode_space(*query));
  const auto wanted_tier = tier_filter(tier);

  std::vector<std::string> all;
  for (const auto& entry : tools::builtin_tool_catalog()) all.emplace_back(entry.name);
  tools::visit_custom_tools([&](std::span<const tools::CustomTool> customs) {
    for (const auto& custom : customs) all.push_back(custom.name);
  });
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());

  std::map<std::string, ToolGrantStatus, std::less<>> stored;
  for (const auto& listing : list_tool_grants(grant_facts)) stored.emplace(listing.grant.tool, listing.status);

  const auto* limits = limits_for(facts, agent_id);
  std::size_t matched = 0;
  std::vector<std::string> lines;
  for (const auto& name : all) {
    const auto def = facts_of(name);
    if (!def) continue;
    const std::string canonical(tools::canonical_tool_name(name));
    if (wanted_tier && def->tier != *wanted_tier) continue;
    if (!needle.empty() && base::unicode_lower(canonical).find(needle) == std::string::npos &&
        base::unicode_lower(def->description).find(needle) == std::string::npos)
      continue;
    ++matched;

    const auto turn_grant = tools::find_turn_tool_grant_unless_suppressed(canonical);
    bool disclosed = false;
    std::string hidden;
    if (tools::tool_override_is_deny(facts.permissions, canonical)) {
      if (!include_hidden) continue;
      hidden = "global_deny";
    } else {
      disclosed = turn_grant.has_value() || is_tool_disclosed(facts, agent_id, canonical);
      if (!disclosed && !include_hidden) continue;
      hidden = hidden_by(facts, limits, canonical, def->tier, turn_grant.has_value());
    }

    std::string grant = "none";
    if (turn_grant) {
      grant = fmt::format("{}(active)", record::word(turn_grant->scope));
    } else if (const auto it = stored.find(canonical); it != stored.end()) {
      grant = fmt::format("always({})", record::word(it->second));
    }
    lines.push_back(fmt::format("- {} | {} | {} | {} | {} | disclosed={} | hidden_by={} | grant={} | {}", canonical,
                                tools::tool_tier_label(def->tier), tools::tool_kind_label(def->kind),
                                tools::tool_risk_label(def->risk), tools::tool_confirm_label(def->confirm),
                                disclosed ? "yes" : "no", hidden, grant, first_chars(def->description, 80)));
  }

  std::string report = fmt::format("tools: {} matched", matched);
  if (lines.size() > kToolAccessReportLines) {
    report += fmt::format(" (showing first {}; narrow with query/tier)", kToolAccessReportLines);
    lines.resize(kToolAccessReportLines);
  }
  report += '\n';
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) report += '\n';
    report += lines[i];
  }
  return report;
}

}  // namespace zelt::permissions
