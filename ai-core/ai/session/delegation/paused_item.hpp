// The record of one paused scene in the paused-delegation file: the delegation's live state,
// member by member under the names of ActiveDelegation, then the five fields of the stop. The
// progress tracker, the reconnaissance budget, the user-message flag and the control block are
// not kept: a resumed delegation starts them afresh. Read and written by field name, in this
// order. Pure; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/session/delegation/paused_delegation.hpp"
#include "base/record/record.hpp"

namespace zelt::delegation {

struct PausedItem {
  std::string map_key;
  std::string agent_id;
  std::string agent_name;
  std::string task;
  std::optional<std::string> work_item_id;
  std::vector<chat::ChatMessage> api_messages;
  std::vector<chat::UiMessage> ui_messages;
  std::string rolling_summary;
  std::uint64_t turn_count = 0;
  std::uint64_t tool_rounds = 0;
  std::uint64_t max_tool_rounds = 0;  // 0: the default limit
  std::uint8_t max_context_pct = 0;   // 0: 90
  std::uint64_t max_tool_calls = 0;
  std::uint64_t total_tool_calls = 0;
  std::uint64_t read_only_calls = 0;
  bool phase_guard_sent = false;
  std::uint64_t calls_at_resume_start = 0;
  std::uint8_t resume_count = 0;
  std::vector<std::string> recent_fingerprints;
  std::optional<std::string> output_schema;
  std::optional<std::string> parent_tool_call_id;
  std::optional<std::string> last_api_id;
  std::optional<std::string> last_model;
  std::optional<std::string> org_role;
  std::optional<std::vector<std::string>> role_tools;  // none: no role restriction
  bool worktree = false;
  std::optional<std::filesystem::path> worktree_path;
  std::vector<std::string> plan_paths;
  std::optional<std::string> org_id;
  std::string stopped_at;  // local time, "%Y-%m-%d %H:%M:%S"
  std::string stopped_reason;
  std::vector<std::string> written;  // the files the sub-agent wrote
  std::string last_reply;
  std::string checkpoint;
  bool operator==(const PausedItem&) const = default;
};
// Eleven keys are required; every other key may be missing (an absent value none, `role_tools`
// null none and [] an empty list). The array form stands for the fields by position: the shortest
// accepted array ends at `stopped_reason`.
constexpr auto record_fields(record::of<PausedItem>) {
  using R = PausedItem;
  using record::field;
  using record::required;
  return record::describe<R>(
      "PausedItem", record::defaults, field("map_key", &R::map_key, required),
      field("agent_id", &R::agent_id, required), field("agent_name", &R::agent_name, required),
      field("task", &R::task, required), field("work_item_id", &R::work_item_id),
      field("api_messages", &R::api_messages), field("ui_messages", &R::ui_messages),
      field("rolling_summary", &R::rolling_summary), field("turn_count", &R::turn_count),
      field("tool_rounds", &R::tool_rounds, required), field("max_tool_rounds", &R::max_tool_rounds),
      field("max_context_pct", &R::max_context_pct), field("max_tool_calls", &R::max_tool_calls, required),
      field("total_tool_calls", &R::total_tool_calls, required), field("read_only_calls", &R::read_only_calls),
      field("phase_guard_sent", &R::phase_guard_sent),
      field("calls_at_resume_start", &R::calls_at_resume_start, required),
      field("resume_count", &R::resume_count, required), field("recent_fingerprints", &R::recent_fingerprints),
      field("output_schema", &R::output_schema), field("parent_tool_call_id", &R::parent_tool_call_id),
      field("last_api_id", &R::last_api_id), field("last_model", &R::last_model), field("org_role", &R::org_role),
      field("role_tools", &R::role_tools), field("worktree", &R::worktree),
      field("worktree_path", &R::worktree_path), field("plan_paths", &R::plan_paths), field("org_id", &R::org_id),
      field("stopped_at", &R::stopped_at, required), field("stopped_reason", &R::stopped_reason, required),
      field("written", &R::written), field("last_reply", &R::last_reply), field("checkpoint", &R::checkpoint));
}

// The whole of a conversation's paused-delegation file. Every key is required; `items` keeps the
// order given (the store sorts them by `map_key` before it writes). The session uses the items
// only when `version` is 1.
struct PausedFile {
  std::uint32_t version = 1;
  std::string conversation_id;
  std::string updated_at;  // local time, "%Y-%m-%d %H:%M:%S"; read as free text
  std::vector<PausedItem> items;
  bool operator==(const PausedFile&) const = default;
};
constexpr auto record_fields(record::of<PausedFile>) {
  using R = PausedFile;
  using record::field;
  return record::describe<R>("PausedFile", field("version", &R::version),
                             field("conversation_id", &R::conversation_id), field("updated_at", &R::updated_at),
                             field("items", &R::items));
}

// The file record of the scene stored under `map_key`: every field copied, the sub-agent's
// conversation copied out of the holder it shares with round threads. The resume counters are
// the scene's own.
PausedItem paused_scene_to_record(std::string_view map_key, const PausedDelegation& scene);

// The scene a stored record stands for: the sub-agent's conversation from the record, a fresh
// control block, an empty no-progress tracker, the user-message flag clear, the reconnaissance
// budget derived from `max_tool_calls` again and `resume_count` held to the resume limit (3).
PausedDelegation paused_scene_from_record(PausedItem item);

}  // namespace zelt::delegation
