// An automation draft: a proposed task or workflow that waits for approval before it is applied,
// with what it would create (a workflow or a task), where it stands on its way from proposal to
// applied, what it starts from, its definition (any JSON value, kept as given) and the findings of
// its validation. A draft file holds one draft as pretty JSON text with every key written (absent
// optionals as null). The draft store, its validation and its application are built on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

enum class DraftKind : std::uint8_t { Workflow, Task };
constexpr auto record_words(record::of<DraftKind>) { return record::words<DraftKind>("DraftKind", "workflow", "task"); }

// `Stale`: what the draft was made from has changed since, so it is not applied as it stands.
enum class DraftStatus : std::uint8_t { Draft, Approved, Rejected, Applied, Stale };
constexpr auto record_words(record::of<DraftStatus>) {
  return record::words<DraftStatus>("DraftStatus", "draft", "approved", "rejected", "applied", "stale");
}

// The level of one validation issue of a draft; an `Error` keeps the draft from being applied.
enum class IssueLevel : std::uint8_t { Error, Warning, Info };
constexpr auto record_words(record::of<IssueLevel>) {
  return record::words<IssueLevel>("IssueLevel", "error", "warning", "info");
}

// The existing item a draft changes: its kind, its id and the hash of it the draft was made from.
struct DraftBase {
  DraftKind kind = DraftKind::Workflow;
  std::string id;
  std::string hash;
  bool operator==(const DraftBase&) const = default;
};
constexpr auto record_fields(record::of<DraftBase>) {
  return record::describe<DraftBase>("DraftBase", record::field("kind", &DraftBase::kind),
                                     record::field("id", &DraftBase::id), record::field("hash", &DraftBase::hash));
}

struct ValidationIssue {
  IssueLevel level = IssueLevel::Error;
  std::string code;     // machine-readable
  std::string field;    // the part of the definition the issue concerns
  std::string message;
  std::string fix;      // a suggested fix; empty when none
  bool operator==(const ValidationIssue&) const = default;
};
constexpr auto record_fields(record::of<ValidationIssue>) {
  using I = ValidationIssue;
  return record::describe<I>("ValidationIssue", record::field("level", &I::level), record::field("code", &I::code),
                             record::field("field", &I::field), record::field("message", &I::message),
                             record::field("fix", &I::fix, record::default_value));
}

struct DraftValidation {
  std::vector<ValidationIssue> issues;
  std::int64_t checked_at = 0;  // 0: never validated
  bool operator==(const DraftValidation&) const = default;
};
constexpr auto record_fields(record::of<DraftValidation>) {
  using V = DraftValidation;
  return record::describe<V>("DraftValidation", record::defaults, record::field("issues", &V::issues),
                             record::field("checked_at", &V::checked_at));
}

// The key under which a draft carries the drafted task or workflow definition (fixed by the
// stored form).
inline constexpr const char* kDraftDefinitionKey = "s" "pec";

// The definition is kept uninterpreted: one that is no task or workflow fails the draft's
// validation or application, never its reading, so such a draft stays listed. The optional members
// also default when the array form ends, so a short array counts by position (ten values are the
// least that read).
struct AutomationDraft {
  std::string id;
  DraftKind kind = DraftKind::Workflow;
  std::string title;
  std::string author_agent_id;
  std::optional<std::string> conversation_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  DraftStatus status = DraftStatus::Draft;
  std::optional<DraftBase> base;  // none: the draft creates a new item
  nlohmann::json definition;      // the drafted task or workflow, any JSON value
  DraftValidation validation;
  std::optional<std::int64_t> approved_at;
  std::optional<std::int64_t> applied_at;
  std::optional<std::string> applied_target_id;
  std::optional<std::string> apply_error;
  std::optional<std::string> reject_reason;
  bool operator==(const AutomationDraft&) const = default;
};
constexpr auto record_fields(record::of<AutomationDraft>) {
  using D = AutomationDraft;
  return record::describe<D>(
      "AutomationDraft", record::defaults, record::field("id", &D::id, record::required),
      record::field("kind", &D::kind, record::required), record::field("title", &D::title, record::required),
      record::field("author_agent_id", &D::author_agent_id, record::required),
      record::field("conversation_id", &D::conversation_id),
      record::field("created_at", &D::created_at, record::required),
      record::field("updated_at", &D::updated_at, record::required),
      record::field("status", &D::status, record::required), record::field("base", &D::base),
      record::field(kDraftDefinitionKey, &D::definition, record::required),
      record::field("validation", &D::validation), record::field("approved_at", &D::approved_at),
      record::field("applied_at", &D::applied_at), record::field("applied_target_id", &D::applied_target_id),
      record::field("apply_error", &D::apply_error), record::field("reject_reason", &D::reject_reason));
}

// The field position of a draft's key, or 16 for any other key (skipped with its value).
std::size_t automation_draft_field_from_str(std::string_view key);

// The whole text of a draft file; only white space may follow the draft.
Result<AutomationDraft> automation_draft_from_json(std::string_view text);

// The text of a draft file: indented by two spaces, all sixteen keys, absent values as null.
std::string automation_draft_to_json(const AutomationDraft& draft);

// An issue with an empty fix.
ValidationIssue new_validation_issue(IssueLevel level, std::string code, std::string field, std::string message);

// "[level] field : message" (no space after an empty field), the fix in full-width parentheses
// when there is one.
std::string format_validation_issue(const ValidationIssue& issue);

// The issues' lines joined by line feeds, without a final one.
std::string issues_to_text(const std::vector<ValidationIssue>& issues);

// Whether any issue has the level `Error` (such a draft is not applied).
bool has_error_issue(const std::vector<ValidationIssue>& issues);

}  // namespace zelt::tasks
