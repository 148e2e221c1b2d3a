// The thread "workflow-watcher": watches the workflow folder (its direct entries) and syncs the
// scheduled-workflow tasks soon after a workflow file is created, changed or removed. A burst of
// changes syncs at once; later changes within the same second are synced together once that
// second has passed. Without the watcher the mirrors still follow through the scheduler's
// periodic sync and the on-demand callers.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>

namespace zelt::automation {

// Starts the watcher thread, once per process (later calls do nothing); creates the workflow
// folder first. Server start.
void start_workflow_watcher();

// The watcher's loop on `folder`, calling `sync` after changes, until `stop` is requested (never
// for the process's thread). Logs INFO "正在监听 workflows: {folder}" once watching and
// "workflows 变更 → 已同步调度" after each sync; a watcher that cannot start or watch logs WARN
// ("workflows watcher 启动失败: {}", "watch {} 失败: {}") and returns.
void run_workflow_watcher(const std::filesystem::path& folder, const std::function<void()>& sync,
                          std::stop_token stop = {});

}  // namespace zelt::automation
