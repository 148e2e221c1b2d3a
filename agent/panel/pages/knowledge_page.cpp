#include "agent/panel/pages/knowledge_page.hpp"

#include <limits>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/api/reply_members.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

struct KnowledgeUpdate {
  std::string summary;
  std::int64_t id = 0;
  std::string detail;
};

// What the entry buttons asked for in this frame, carried out after the list was drawn.
struct KnowledgeRequests {
  std::optional<KnowledgeUpdate> update;
  std::optional<std::int64_t> remove;
};

void draw_knowledge_header(bool english, KnowledgePageState& state) {
  ui::heading(localized_text(english, "agent-config-pages-knowledge-title"));
  ui::same_line();
  if (ui::button(localized_text(english, "agent-config-pages-refresh"), "knowledge_refresh"))
    state.knowledge_reply.reset();
}

void draw_knowledge_add_row(const AgentClient& client, bool english, KnowledgePageState& state) {
  ui::labeled_text_field("knowledge_summary", localized_text(english, "agent-config-pages-summary"),
                         state.knowledge_new_summary);
  ui::labeled_text_field("knowledge_detail", localized_text(english, "agent-config-pages-detail"),
                         state.knowledge_new_detail, false, 360.0f);
  ui::same_line();
  if (!ui::button(localized_text(english, "agent-config-pages-add"), "knowledge_add")) return;
  const std::string summary = base::trimmed_unicode_space(state.knowledge_new_summary);
  if (summary.empty()) return;
  auto added = api_add_knowledge(client, summary, base::trim_unicode_space(state.knowledge_new_detail));
  state.knowledge_status =
      added ? localized_text(english, "agent-config-pages-knowledge-added") : added.error().message;
  // Cleared and reloaded whatever the outcome.
  state.knowledge_new_summary.clear();
  state.knowledge_new_detail.clear();
  state.knowledge_reply.reset();
}

void draw_knowledge_entry(bool english, std::size_t index, const json& entry, KnowledgePageState& state,
                          KnowledgeRequests& requests) {
  const std::int64_t id = knowledge_entry_id(entry);
  if (state.knowledge_editing == id) {
    ui::labeled_text_field(fmt::format("knowledge_edit_summary_{}", index),
                           localized_text_args(english, "agent-config-pages-edit-summary", {{"id", std::to_string(id)}}),
                           state.knowledge_edit_summary);
    ui::labeled_text_field(fmt::format("knowledge_edit_detail_{}", index),
                           localized_text(english, "agent-config-pages-detail"), state.knowledge_edit_detail);
    if (ui::small_button(localized_text(english, "common-save-dialog"), fmt::format("knowledge_save_{}", index))) {
      std::string summary = base::trimmed_unicode_space(state.knowledge_edit_summary);
      if (!summary.empty())
        requests.update =
            KnowledgeUpdate{std::move(summary), id, base::trimmed_unicode_space(state.knowledge_edit_detail)};
    }
    ui::same_line();
    if (ui::small_button(localized_text(english, "common-cancel"), fmt::format("knowledge_cancel_{}", index)))
      state.knowledge_editing.reset();
    return;
  }
  const std::string summary = reply_text(entry, "summary").value_or("");
  const std::string detail = reply_text(entry, "detail").value_or("");
  ui::heading(fmt::format("#{} {}", id, summary));
  ui::same_line();
  if (ui::small_button(localized_text(english, "common-menu-edit"), fmt::format("knowledge_edit_{}", index))) {
    state.knowledge_editing = id;
    state.knowledge_edit_summary = summary;
    state.knowledge_edit_detail = detail;
  }
  ui::same_line();
  if (ui::small_button(localized_text(english, "agent-config-delete"), fmt::format("knowledge_delete_{}", index)))
    requests.remove = id;
  if (!detail.empty()) ui::hint(detail);
}

}  // namespace

std::int64_t knowledge_entry_id(const json& entry) {
  const json* id = reply_member(entry, "id");
  if (id == nullptr) return 0;
  if (id->is_number_unsigned()) {
    const auto value = id->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(value)
                                                                                          : 0;
  }
  return id->is_number_integer() ? id->get<std::int64_t>() : 0;
}

void draw_knowledge_page(const AgentClient& client, bool english, KnowledgePageState& state) {
  draw_knowledge_header(english, state);
  draw_knowledge_add_row(client, english, state);
  load_reply_if_missing(client, "/api/memory/knowledge?limit=200", state.knowledge_reply, state.knowledge_status);
  // A copy: the entry buttons change the state the list is drawn from.
  const std::vector<json> entries =
      state.knowledge_reply ? reply_array(*state.knowledge_reply, "entries") : std::vector<json>();

  KnowledgeRequests requests;
  ui::begin_scroll_area("knowledge_entries", 0.0f);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ui::begin_framed_group(fmt::format("entry_{}", i));
    draw_knowledge_entry(english, i, entries[i], state, requests);
    ui::end_framed_group();
  }
  ui::end_scroll_area();

  if (requests.update) {
    auto updated = api_update_knowledge(client, requests.update->id, requests.update->summary, requests.update->detail,
                                        std::nullopt);
    state.knowledge_status =
        updated ? localized_text(english, "agent-config-pages-knowledge-updated") : updated.error().message;
    state.knowledge_editing.reset();
    state.knowledge_reply.reset();
  }
  if (requests.remove) {
    auto removed = api_delete_knowledge(client, *requests.remove);
    state.knowledge_status =
        removed ? localized_text(english, "agent-config-pages-knowledge-deleted") : removed.error().message;
    state.knowledge_reply.reset();
  }
  if (!state.knowledge_status.empty()) ui::label(state.knowledge_status);
}

}  // namespace zelt::panel
