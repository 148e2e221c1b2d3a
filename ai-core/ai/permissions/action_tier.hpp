// Action tiers: the risk grade of a tool call from L0 (reads, no side effect) to L4 (destructive,
// irreversible, outside the project or unknown), with the Chinese reason the user and the audit
// see and a rule label. Automatic approval decides from the tier which calls a mode may approve;
// two verdicts are hard refusals that no mode lifts. The judgement is lexical: paths and commands
// by their text (nothing on disk is consulted for them, nothing is run), tools by their canonical
// name and catalogue entry. Never fails; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/permissions/project_scope.hpp"

namespace zelt::permissions {

enum class ActionTier : std::uint8_t { L0, L1, L2, L3, L4 };

// "l0_readonly", "l1_workspace", "l2_allowlisted", "l3_sensitive", "l4_destructive": also the rule
// label of an ordinary verdict.
std::string_view action_tier_name(ActionTier tier);

struct TierVerdict {
  std::string reason;
  // The tier's name, or "terminal_command_remote" / "protected_path" for the hard refusals.
  std::string rule;
  bool hard_deny = false;
  ActionTier tier = ActionTier::L4;

  bool operator==(const TierVerdict&) const = default;
};

// What the classification reads of the session besides the call.
struct ActionTierContext {
  std::optional<std::filesystem::path> project_root;
  ProjectPermissionScope project_permissions = default_project_permissions();
  // The session serves a remote chat channel (no desktop behind it).
  bool remote = false;
  // Memory notes are kept in the local memory store.
  bool local_memory = false;
};

TierVerdict classify_action_tier(std::string_view tool_name, const nlohmann::json& args, const ActionTierContext& ctx);

// The delimiter of a quoted here-document marker ("<<'", else "<<\"") on `line`, trimmed; nothing
// without a marker, a closing quote or a delimiter.
std::optional<std::string> heredoc_delimiter(std::string_view line);

// True when every target is a work-log file (no "..", a worklog target, not in a credential
// folder). Checked in order; the first that fails ends it.
bool all_worklog_targets(const std::vector<std::string>& targets);

}  // namespace zelt::permissions
