// The knowledge page: the knowledge entries of the agent's memory store, with a row to add one, an
// edit mode per entry (summary and detail) and a delete button. The list is loaded when the page is
// drawn without one (again on every frame while the load fails) and dropped after every add,
// update and delete, whatever their outcome. GUI thread only; requests block the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::panel {

struct AgentClient;

struct KnowledgePageState {
  std::optional<nlohmann::json> knowledge_reply;  // the last reply of the list
  std::string knowledge_status;                   // the last failed load's error or action's outcome
  std::string knowledge_new_summary, knowledge_new_detail;  // the add row, cleared after each add
  std::optional<std::int64_t> knowledge_editing;            // the entry shown in edit mode
  std::string knowledge_edit_summary, knowledge_edit_detail;
};

// An entry's `id`: an integer that fits 64 signed bits, else 0.
std::int64_t knowledge_entry_id(const nlohmann::json& entry);

void draw_knowledge_page(const AgentClient& client, bool english, KnowledgePageState& state);

}  // namespace zelt::panel
