// The task board: entries with sub-entries to any depth, kept in `task_board.json` and pushed to
// the IDE under the state name `task_board`. Written by value (members in key order) or as
// indented text (members in declaration order); every member is always written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"
#include "base/time.hpp"

namespace zelt::tasks {

namespace task_status {
struct Pending {
  bool operator==(const Pending&) const = default;
};
struct InProgress {
  bool operator==(const InProgress&) const = default;
};
struct Completed {
  bool operator==(const Completed&) const = default;
};
struct Failed {
  std::string reason;
  bool operator==(const Failed&) const = default;
};
struct Blocked {
  std::string reason;
  bool operator==(const Blocked&) const = default;
};
struct Obsolete {
  bool operator==(const Obsolete&) const = default;
};
struct Unconfirmed {
  bool operator==(const Unconfirmed&) const = default;
};
}  // namespace task_status

// The state of a board entry. Plain states are their name ("Pending"); Failed and Blocked carry a
// text and are a one-member object ({"Failed": "why"}), also with an empty text. Names match
// exactly, case included; the bare name "Failed" is refused.
struct TaskStatus
    : std::variant<task_status::Pending, task_status::InProgress, task_status::Completed, task_status::Failed,
                   task_status::Blocked, task_status::Obsolete, task_status::Unconfirmed> {
  using variant::variant;
};
constexpr auto record_variants(record::of<TaskStatus>) {
  namespace s = task_status;
  return record::external<TaskStatus>(
      "TaskStatus", record::alt<s::Pending>("Pending"), record::alt<s::InProgress>("InProgress"),
      record::alt<s::Completed>("Completed"), record::alt<s::Failed>("Failed", &s::Failed::reason),
      record::alt<s::Blocked>("Blocked", &s::Blocked::reason), record::alt<s::Obsolete>("Obsolete"),
      record::alt<s::Unconfirmed>("Unconfirmed"));
}
ZELT_RECORD_CODEC_DECLARE(TaskStatus);

struct TaskItem {
  std::string id;
  std::string title;
  TaskStatus status;
  std::optional<std::string> assigned_to;
  std::string detail;
  std::int64_t created_at_secs = 0;  // seconds since 1970-01-01 00:00 UTC
  std::vector<TaskItem> children;    // sub-entries in list order
  bool collapsed = false;
  std::optional<std::string> conversation_id;
  bool operator==(const TaskItem&) const = default;
};
// The object form needs id, title, status, detail and children; the array form its first seven
// elements (assigned_to included). A missing creation time is the time of reading, by the clock
// of the read's context (the system clock unless the reader gives one).
constexpr auto record_fields(record::of<TaskItem>) {
  using T = TaskItem;
  return record::describe<T>(
      "TaskItem", record::field("id", &T::id), record::field("title", &T::title), record::field("status", &T::status),
      record::field("assigned_to", &T::assigned_to), record::field("detail", &T::detail),
      record::field("created_at_secs", &T::created_at_secs,
                    record::default_with([](const record::ReadContext& c) {
                      return static_cast<std::int64_t>(base::unix_secs_at(c.now()));
                    })),
      record::field("children", &T::children), record::field("collapsed", &T::collapsed, record::default_value),
      record::field("conversation_id", &T::conversation_id, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(TaskItem);

// The status of one background agent working for the session, pushed to the IDE under the state
// name `bg_agents`. Only ever written, as a JSON value.
struct BackgroundAgentStatus {
  std::string key;  // the entry's key in the session's registry of background agents
  std::string agent_id;
  std::string agent_name;
  std::string task_summary;
  std::string phase;
  std::uint64_t tool_rounds = 0;
  std::string streaming_output;  // the agent's latest streamed output
  std::uint64_t tool_used = 0;
  std::uint64_t tool_max = 0;
  bool operator==(const BackgroundAgentStatus&) const = default;
};
constexpr auto record_fields(record::of<BackgroundAgentStatus>) {
  using B = BackgroundAgentStatus;
  return record::describe<B>(
      "BackgroundAgentStatus", record::field("key", &B::key), record::field("agent_id", &B::agent_id),
      record::field("agent_name", &B::agent_name), record::field("task_summary", &B::task_summary),
      record::field("phase", &B::phase), record::field("tool_rounds", &B::tool_rounds),
      record::field("streaming_output", &B::streaming_output), record::field("tool_used", &B::tool_used),
      record::field("tool_max", &B::tool_max));
}
ZELT_RECORD_CODEC_DECLARE(BackgroundAgentStatus);

// A fresh board entry: the texts copied unchanged (empty ones too; whether the id is taken is the
// caller's question), Pending, no assignee, no detail, no children, not collapsed, no
// conversation, created at `clock`'s time in whole seconds (0 for a clock before 1970).
TaskItem new_task_board_item(std::string_view id, std::string_view title,
                             const base::WallClock& clock = base::system_wall_clock());

// The field position (0-based) of a TaskItem key, or 9 for any other key.
std::size_t task_item_field_from_str(std::string_view key);

// The position of a stored TaskStatus name, or the unknown-variant error listing the seven names.
Result<std::size_t> task_status_variant_from_str(std::string_view name);

}  // namespace zelt::tasks
