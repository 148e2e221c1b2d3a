// One work item of an organisation (`state/<id>.json` in the organisation's folder, beside its
// brief): a goal given to one role, with its acceptance and verification, its attempts, the last
// test run and review, its parent item, team and room, and the contracts it produces and consumes.
// The stage words, times and paths are the work-item subsystem's; the record takes any text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::agent_org {

struct WorkItem {
  std::string id;
  std::string title;
  std::string goal;
  std::string role;
  std::string status;
  std::string created_at;
  std::string updated_at;
  std::string brief_path;
  std::string depends_on;  // one text naming the items this one waits for
  std::string acceptance;
  std::string result;
  std::string note;
  std::string verification;
  std::string test_command;
  std::uint32_t max_attempts = 3;
  std::uint32_t attempts = 0;
  std::string last_error;
  std::optional<std::int32_t> last_test_exit_code;
  std::string last_test_command;
  std::string last_test_at;
  std::string last_test_output;
  bool last_test_passed = false;
  bool last_review_passed = false;
  std::string last_review_at;
  std::string last_review_role;
  std::string last_review_notes;
  std::optional<std::string> parent_item;
  std::optional<std::string> team_id;
  std::string room_id;
  std::vector<std::string> produces;
  std::vector<std::string> consumes;
  bool operator==(const WorkItem&) const = default;
};
constexpr auto record_fields(record::of<WorkItem>) {
  using W = WorkItem;
  constexpr auto d = record::default_value;
  return record::describe<W>(
      "WorkItem", record::field("id", &W::id), record::field("title", &W::title), record::field("goal", &W::goal),
      record::field("role", &W::role), record::field("status", &W::status), record::field("created_at", &W::created_at),
      record::field("updated_at", &W::updated_at), record::field("brief_path", &W::brief_path),
      record::field("depends_on", &W::depends_on, d), record::field("acceptance", &W::acceptance, d),
      record::field("result", &W::result, d), record::field("note", &W::note, d),
      record::field("verification", &W::verification, d), record::field("test_command", &W::test_command, d),
      record::field("max_attempts", &W::max_attempts, d), record::field("attempts", &W::attempts, d),
      record::field("last_error", &W::last_error, d),
      record::field("last_test_exit_code", &W::last_test_exit_code, d, record::skip_if_none),
      record::field("last_test_command", &W::last_test_command, d), record::field("last_test_at", &W::last_test_at, d),
      record::field("last_test_output", &W::last_test_output, d),
      record::field("last_test_passed", &W::last_test_passed, d),
      record::field("last_review_passed", &W::last_review_passed, d),
      record::field("last_review_at", &W::last_review_at, d), record::field("last_review_role", &W::last_review_role, d),
      record::field("last_review_notes", &W::last_review_notes, d),
      record::field("parent_item", &W::parent_item, d, record::skip_if_none),
      record::field("team_id", &W::team_id, d, record::skip_if_none), record::field("room_id", &W::room_id, d),
      record::field("produces", &W::produces, d, record::skip_if_empty),
      record::field("consumes", &W::consumes, d, record::skip_if_empty));
}

// Reads an item from the whole text of its file; errors carry the line and column.
Result<WorkItem> work_item_from_json(std::string_view text);

// The item as a generic value (keys in ascending byte order); the item file is this value in the
// indented layout (work_item_file_text).
nlohmann::json serialize_work_item(const WorkItem& item);
std::string work_item_file_text(const WorkItem& item);

// How the item's work is accepted: its trimmed `verification` when that is exactly "tests",
// "docs", "artifact" or "manual"; else "tests" when its trimmed `test_command` is not blank, else
// "manual". The done gate asks for a passed test run only for "tests".
std::string_view deliverable_kind(const WorkItem& item);

// The name of the item's team room: its `room_id` trimmed when that is not blank, else its `id`.
std::string work_item_room_key(const WorkItem& item);

// One line per item that is not done (`status` other than exactly "done"), in the items' order:
// "{team_id}/{id}（{status}）" with "?" for an item without a team and full-width parentheses.
// A program work item joins them with "、" to name its sub-items still open.
std::vector<std::string> open_work_item_lines(std::span<const WorkItem> items);

}  // namespace zelt::agent_org
