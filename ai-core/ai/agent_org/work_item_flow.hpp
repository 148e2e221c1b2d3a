// The road of a work item: its creation with the brief, its status changes behind the gates that
// guard done and running (veto, dependencies, a program item's children, test evidence, review;
// each passable with force and a reason), and the evidence recorded on it (test runs, failed
// attempts, reviews, vetoes and their resolution). Every change is saved first, then written as
// backlog and journal lines, then announced through the notice slot. Any thread; errors are the
// texts shown to the user and the model.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/agent_org/work_item.hpp"

namespace zelt::agent_org {

// The room notices of work items. The team rooms post them; until they are installed the
// built-in posts nothing. `kind`: "created", "status", "review_pass", "review_fail", "veto",
// "attempt_limit". Called on the operation's thread after the change is written; what they do
// is not reported back.
struct WorkItemNotices {
  std::function<void(const std::filesystem::path& project_root, std::string_view org_id, const WorkItem& item,
                     std::string_view kind)>
      notify_team_room;
  // After an item became done: the rooms of the items that wait for it.
  std::function<void(const std::filesystem::path& project_root, std::string_view org_id, const WorkItem& item)>
      notify_dependents_ready;
};
void install_work_item_notices(WorkItemNotices notices);

struct NewWorkItem {
  std::string title;
  std::string goal;
  std::string role;  // a role id of the organisation, exactly
  std::string depends_on;
  std::string acceptance;
  std::string verification;
  std::string test_command;
  std::uint32_t max_attempts = 0;  // 0: 3; above 50: 50
  std::optional<std::string> parent_item;
  std::optional<std::string> team_id;  // blank: the organisation's id
};

// Creates an item "planned" in organisation `org_ref` (blank: the first) with its brief
// `briefs/<id>.md`, its state file and the backlog line "created".
std::expected<WorkItem, std::string> create_work_item(const std::filesystem::path& project_root,
                                                      std::string_view org_ref, const NewWorkItem& request);
// The same with only title, goal, role, dependencies and acceptance.
std::expected<WorkItem, std::string> create_work_item_basic(const std::filesystem::path& project_root,
                                                            std::string_view org_ref, std::string_view title,
                                                            std::string_view goal, std::string_view role,
                                                            std::string_view depends_on, std::string_view acceptance);

// Whether a status change may pass the gates of done and running with its reason.
enum class Gates : std::uint8_t { Keep, Force };

// Moves the item to `status` (trimmed, lower-cased; one of the nine words) with `note` (replaces
// the item's note when not blank). Forcing needs a note.
std::expected<WorkItem, std::string> update_work_item_status(const std::filesystem::path& project_root,
                                                             std::string_view org_ref, std::string_view item_id,
                                                             std::string_view status, std::string_view note,
                                                             Gates gates);

// A run of the item's acceptance test: exit code 0 passes; a failing run counts an attempt.
std::expected<WorkItem, std::string> record_work_item_test(const std::filesystem::path& project_root,
                                                           std::string_view org_ref, std::string_view item_id,
                                                           std::string_view command, std::int32_t exit_code,
                                                           std::string_view output);
// A failed attempt with its error and the command it ran (may be empty); voids the evidence.
std::expected<WorkItem, std::string> record_work_item_attempt(const std::filesystem::path& project_root,
                                                              std::string_view org_ref, std::string_view item_id,
                                                              std::string_view error, std::string_view command);

enum class Verdict : std::uint8_t { Fail, Pass };

// A reviewer's verdict with its notes (not blank); a failing one sends an item in review back to
// running and voids its test evidence.
std::expected<WorkItem, std::string> review_work_item(const std::filesystem::path& project_root,
                                                      std::string_view org_ref, std::string_view item_id,
                                                      std::string_view role, Verdict verdict, std::string_view note);
// A veto with its reason (not blank): the item becomes "vetoed".
std::expected<WorkItem, std::string> veto_work_item(const std::filesystem::path& project_root, std::string_view org_ref,
                                                    std::string_view item_id, std::string_view role,
                                                    std::string_view reason);
// The veto answered: a vetoed item goes to "review".
std::expected<WorkItem, std::string> resolve_work_item_veto(const std::filesystem::path& project_root,
                                                            std::string_view org_ref, std::string_view item_id,
                                                            std::string_view role, std::string_view reason);

}  // namespace zelt::agent_org
