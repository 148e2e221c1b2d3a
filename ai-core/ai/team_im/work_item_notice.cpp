#include "ai/team_im/work_item_notice.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::team_im {
namespace {

constexpr std::size_t kNoticeNoteChars = 120;

std::string_view notice_icon(std::string_view action, std::string_view status) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kByAction = {{
      {"veto", "⛔"}, {"created", "🆕"}, {"review_pass", "✅"}, {"review_fail", "⚠️"}, {"attempt_limit", "⏸"}}};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kByStatus = {{
      {"done", "✅"}, {"failed", "❌"}, {"cancelled", "❌"}, {"review", "🔎"}, {"blocked", "⏸"}}};
  for (const auto& [word, icon] : kByAction)
    if (word == action) return icon;
  for (const auto& [word, icon] : kByStatus)
    if (word == status) return icon;
  return "📋";
}

}  // namespace

std::string format_work_item_notice(std::string_view org_id, const agent_org::WorkItem& item, std::string_view action) {
  std::string line = fmt::format("{} [{}/{}] {} → {} · role={}", notice_icon(action, item.status), org_id,
                                 agent_org::work_item_room_key(item), item.title, action, item.role);
  const auto note = base::trim_unicode_space(item.note);
  if (!note.empty()) line += fmt::format(" · {}", base::prefix_chars(note, kNoticeNoteChars));
  return line;
}

}  // namespace zelt::team_im
