#include "ai/tasks/automation/automation_draft.hpp"

#include "base/record/record_keys.hpp"

namespace zelt::tasks {

std::size_t automation_draft_field_from_str(std::string_view key) {
  return record::field_position<AutomationDraft>(key);
}

Result<AutomationDraft> automation_draft_from_json(std::string_view text) {
  return record::from_text<AutomationDraft>(text);
}

std::string automation_draft_to_json(const AutomationDraft& draft) { return record::to_text_pretty(draft); }

}  // namespace zelt::tasks
