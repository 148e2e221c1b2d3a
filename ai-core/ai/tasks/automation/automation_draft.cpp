#include "ai/tasks/automation/automation_draft.hpp"

#include <algorithm>
#include <utility>

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

std::size_t automation_draft_field_from_str(std::string_view key) {
  return record::field_position<AutomationDraft>(key);
}

Result<AutomationDraft> automation_draft_from_json(std::string_view text) {
  return record::from_text<AutomationDraft>(text);
}

std::string automation_draft_to_json(const AutomationDraft& draft) { return record::to_text_pretty(draft); }

ValidationIssue new_validation_issue(IssueLevel level, std::string code, std::string field, std::string message) {
  return ValidationIssue{level, std::move(code), std::move(field), std::move(message), ""};
}

std::string format_validation_issue(const ValidationIssue& issue) {
  std::string line = "[";
  line += record::word(issue.level);
  line += "] ";
  line += issue.field;
  if (!issue.field.empty()) line += ' ';
  line += ": ";
  line += issue.message;
  if (!issue.fix.empty()) line += "（" + issue.fix + "）";
  return line;
}

std::string issues_to_text(const std::vector<ValidationIssue>& issues) {
  std::string text;
  for (const auto& issue : issues) {
    if (!text.empty()) text += '\n';
    text += format_validation_issue(issue);
  }
  return text;
}

bool has_error_issue(const std::vector<ValidationIssue>& issues) {
  return std::any_of(issues.begin(), issues.end(),
                     [](const ValidationIssue& issue) { return issue.level == IssueLevel::Error; });
}

}  // namespace zelt::tasks
