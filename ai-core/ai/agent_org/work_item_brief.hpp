// The brief of a work item: a Markdown file kept with the organisation's records in the project,
// `.zelt-agent/org/<organisation id>/briefs/<work-item id>.md`, that delegated work receives as
// background.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelt::agent_org {

// Whether `work_item_id` is a valid work-item id: 1 to 64 ASCII letters, digits, "-" and "_".
bool is_valid_work_item_id(std::string_view work_item_id);

// The path of a work item's brief; the ids must have been checked.
std::filesystem::path work_item_brief_path(const std::filesystem::path& project_root, std::string_view org_id,
                                           std::string_view work_item_id);

// The whole text of the brief, or the error message: "无效的工作项 id: {id}" for a malformed id,
// "无效的组织 id: {reason}" for an organisation id that cannot name a folder, and
// "读取工作项 brief 失败 {path}: {system error}" for a file that cannot be read (a file that is
// not valid UTF-8 included). Reads the file; any thread.
std::expected<std::string, std::string> load_work_item_brief(const std::filesystem::path& project_root,
                                                              std::string_view org_id, std::string_view work_item_id);

}  // namespace zelt::agent_org
