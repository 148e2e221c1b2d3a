#include "ai/agent_org/work_item.hpp"

#include <nlohmann/json.hpp>

namespace zelt::agent_org {

Result<WorkItem> work_item_from_json(std::string_view text) { return record::from_text<WorkItem>(text); }

nlohmann::json serialize_work_item(const WorkItem& item) { return record::to_json(item); }

std::string work_item_file_text(const WorkItem& item) { return record::to_text_pretty(serialize_work_item(item)); }

}  // namespace zelt::agent_org
