// One entry of the built-in tool catalogue: the name under which models call a tool, the Chinese
// description they read, its parameter schema and the four attributes (kind, risk, tier,
// confirmation) by which the rest of the system decides how the tool is offered, guarded and run.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/tool_tier.hpp"

namespace zelt::tools {

using config::ToolTier;

// What a tool acts on; also names the permission switch that governs it. Write, AppControl and
// Shell tools have outside effects, Read and WebSearch tools none.
enum class ToolKind { Read, Write, AppControl, Shell, WebSearch };

// How much harm a wrong call can do.
enum class ToolRisk { Low, Medium, High };

// The entries live for the whole process and are never changed after the catalogue is built; the
// catalogue lends them out by reference.
struct ToolDef {
  // A JSON object schema; its objects serialise their members in byte order of their names.
  nlohmann::json parameters;
  std::string_view name;
  std::string_view description;
  ToolKind kind = ToolKind::Read;
  ToolRisk risk = ToolRisk::Low;
  ToolTier tier = ToolTier::Core;
  // A call asks the user for confirmation by default.
  bool confirm = false;
};

// The words under which reports and listings show the attributes: "read", "write",
// "app_control", "shell", "web_search"; "low", "medium", "high"; "core", "standard", "extended";
// "confirm" for a set `confirm`, "auto" for a clear one.
std::string_view tool_kind_label(ToolKind kind);
std::string_view tool_risk_label(ToolRisk risk);
std::string_view tool_tier_label(ToolTier tier);
std::string_view tool_confirm_label(bool confirm);

// The attributes under which readers treat a custom tool: tier Standard, kind Shell, risk High,
// asks for confirmation.
inline constexpr ToolKind kCustomToolKind = ToolKind::Shell;
inline constexpr ToolRisk kCustomToolRisk = ToolRisk::High;
inline constexpr ToolTier kCustomToolTier = ToolTier::Standard;
inline constexpr bool kCustomToolConfirm = true;

}  // namespace zelt::tools
