#include "ai/agent_org/work_item.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace zelt::agent_org {

Result<WorkItem> work_item_from_json(std::string_view text) { return record::from_text<WorkItem>(text); }

nlohmann::json serialize_work_item(const WorkItem& item) { return record::to_json(item); }

std::string work_item_file_text(const WorkItem& item) { return record::to_text_pretty(serialize_work_item(item)); }

std::string work_item_room_key(const WorkItem& item) {
  const auto room = base::trim_unicode_space(item.room_id);
  return std::string(room.empty() ? std::string_view(item.id) : room);
}

std::string_view deliverable_kind(const WorkItem& item) {
  static constexpr std::array<std::string_view, 4> kKinds = {"tests", "docs", "artifact", "manual"};
  const auto verification = base::trim_unicode_space(item.verification);
  for (const auto kind : kKinds)
    if (verification == kind) return kind;
  return base::is_unicode_blank(item.test_command) ? "manual" : "tests";
}

std::vector<std::string> open_work_item_lines(std::span<const WorkItem> items) {
  std::vector<std::string> lines;
  for (const WorkItem& item : items)
    if (item.status != "done") lines.push_back(item.team_id.value_or("?") + "/" + item.id + "（" + item.status + "）");
  return lines;
}

}  // namespace zelt::agent_org
