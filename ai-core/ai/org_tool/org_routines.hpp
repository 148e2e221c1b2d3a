// An organisation's routines (recurring work of one of its roles) as scheduled tasks of the task
// store: each routine owns at most one task, found again by its automation source
// "org_routine:{org}:{routine}", so synchronising twice creates nothing new and keeps what the user
// changed on the task (its `enabled` above all). Nothing here deletes or disables a task. Blocking
// file work; any thread but a network one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelt::agent_org {

// Creates the missing tasks and updates the name, agent, prompt, schedule and next run of the
// others: "✅ org `{id}` routines 已同步：新建 {n}、更新 {n}（共 {n} 条）。", or "org `{id}` 没有配置
// routines，未创建任务。" (the store untouched). Errors: resolve_current_org's, "routine `{id}` 的角色
// `{role}` 无法解析到 agent" and the task store's (tasks created before stay created).
std::expected<std::string, std::string> sync_org_routines(const std::filesystem::path& project_root,
                                                          std::string_view org_id);

// The routines with their agent, schedule and whether a task stands for each ("yes (task_id={},
// enabled={})" or "no"). Error: resolve_current_org's.
std::expected<std::string, std::string> org_routines_text(const std::filesystem::path& project_root,
                                                          std::string_view org_id);

}  // namespace zelt::agent_org
