#include "ai/tool_catalog/registry/tool_def.hpp"

namespace zelt::tools {

std::string_view tool_kind_label(ToolKind kind) {
  switch (kind) {
    case ToolKind::Read: return "read";
    case ToolKind::Write: return "write";
    case ToolKind::AppControl: return "app_control";
    case ToolKind::Shell: return "shell";
    case ToolKind::WebSearch: return "web_search";
  }
  return "read";
}

std::string_view tool_risk_label(ToolRisk risk) {
  switch (risk) {
    case ToolRisk::Low: return "low";
    case ToolRisk::Medium: return "medium";
    case ToolRisk::High: return "high";
  }
  return "low";
}

std::string_view tool_tier_label(ToolTier tier) {
  switch (tier) {
    case ToolTier::Core: return "core";
    case ToolTier::Standard: return "standard";
    case ToolTier::Extended: return "extended";
  }
  return "core";
}

std::string_view tool_confirm_label(bool confirm) { return confirm ? "confirm" : "auto"; }

}  // namespace zelt::tools
