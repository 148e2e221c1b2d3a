#include "agent/panel/pages/board_page.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "agent/panel/api/reply_members.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

struct BoardColumn {
  std::string_view key, title_key;
};
// Always these six, in this order; other keys of `columns` are not shown.
constexpr std::array<BoardColumn, 6> kColumns = {{{"pending", "agent-config-pages-col-pending"},
                                                  {"in_progress", "agent-config-pages-active"},
                                                  {"blocked", "agent-config-pages-col-blocked"},
                                                  {"failed", "agent-config-pages-col-failed"},
                                                  {"done", "agent-config-pages-col-done"},
                                                  {"obsolete", "agent-config-pages-col-obsolete"}}};

constexpr float kColumnMinWidth = 180.0f;

// A non-negative integer `count`; 0 for anything else (a negative or fractional number too).
std::uint64_t board_count(const json& reply) {
  const json* count = reply_member(reply, "count");
  if (count == nullptr || !count->is_number_integer()) return 0;
  if (count->is_number_unsigned()) return count->get<std::uint64_t>();
  const std::int64_t signed_count = count->get<std::int64_t>();
  return signed_count < 0 ? 0 : static_cast<std::uint64_t>(signed_count);
}

void draw_board_header(bool english, BoardPageState& state) {
  ui::heading(localized_text(english, "agent-config-pages-board-title"));
  ui::same_line();
  if (ui::button(localized_text(english, "agent-config-pages-refresh"), "board_refresh")) state.board_reply.reset();
}

void draw_board_item(const json& item) {
  // The title when the item has one (a title that is not a text shows "?"), else the id.
  const json* title = reply_member(item, "title");
  const json* first = title ? title : reply_member(item, "id");
  ui::label(first && first->is_string() ? first->get_ref<const std::string&>() : std::string("?"));
  if (const json* assigned = reply_member(item, "assigned_to"); assigned && assigned->is_string() &&
                                                          !assigned->get_ref<const std::string&>().empty())
    ui::small_label(assigned->get_ref<const std::string&>(), true);
  if (const json* reason = reply_member(item, "reason");
      reason && reason->is_string() && !reason->get_ref<const std::string&>().empty())
    ui::small_label(reason->get_ref<const std::string&>(), false);
}

void draw_board_column(bool english, std::size_t index, const json* items) {
  const BoardColumn& column = kColumns[index];
  ui::begin_column(column.key, kColumnMinWidth);
  ui::heading(localized_text(english, column.title_key));
  if (items && items->is_array()) {
    std::size_t n = 0;
    for (const json& item : *items) {
      ui::begin_framed_group(fmt::format("item_{}", n++));
      draw_board_item(item);
      ui::end_framed_group();
    }
  }
  ui::end_column();
}

void draw_board_columns(bool english, const json* columns) {
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (i > 0) ui::same_line();
    draw_board_column(english, i, columns ? reply_member(*columns, kColumns[i].key) : nullptr);
  }
}

}  // namespace

void draw_board_page(const AgentClient& client, bool english, BoardPageState& state) {
  draw_board_header(english, state);
  load_reply_if_missing(client, "/api/task-board", state.board_reply, state.board_status);
  if (state.board_reply) {
    const json& reply = *state.board_reply;
    const bool is_active = reply_flag(reply, "active");
    ui::label(localized_text_args(
        english, "agent-config-pages-board-summary",
        {{"count", std::to_string(board_count(reply))},
         {"status", localized_text(english, is_active ? "agent-config-pages-active" : "agent-config-pages-idle")}}));
    const json* columns = reply_member(reply, "columns");
    ui::begin_scroll_area("board_columns", 0.0f, true);
    draw_board_columns(english, columns && columns->is_object() ? columns : nullptr);
    ui::end_scroll_area();
  }
  if (!state.board_status.empty()) ui::label(state.board_status);
}

}  // namespace zelt::panel
