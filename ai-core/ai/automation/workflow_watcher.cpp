#include "ai/automation/workflow_watcher.hpp"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ai/automation/workflow_schedule_sync.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "base/platform/file_change_watcher.hpp"
#include "base/thread_name.hpp"
#include "log/log.hpp"

namespace zelt::automation {
namespace {

constexpr const char* kTarget = "ai.automation";
constexpr std::chrono::milliseconds kEventWait{400};
constexpr std::chrono::seconds kSyncSpacing{1};

}  // namespace

void run_workflow_watcher(const std::filesystem::path& folder, const std::function<void()>& sync,
                          std::stop_token stop) {
  auto watcher = platform::FileChangeWatcher::create();
  if (!watcher) {
    log::warn(kTarget, fmt::format("workflows watcher 启动失败: {}", watcher.error().message));
    return;
  }
  if (auto watched = watcher->watch(folder); !watched) {
    log::warn(kTarget, fmt::format("watch {} 失败: {}", folder.string(), watched.error().message));
    return;
  }
  log::info(kTarget, fmt::format("正在监听 workflows: {}", folder.string()));
  auto last = std::chrono::steady_clock::now() - std::chrono::seconds(2);
  bool pending = false;
  while (!stop.stop_requested()) {
    // A failed wait is a watcher error: it sets nothing.
    if (const auto changes = watcher->wait(kEventWait)) {
      for (const auto& change : *changes) pending = pending || change.kind != platform::FileChangeKind::Other;
    }
    const auto now = std::chrono::steady_clock::now();
    if (pending && now - last >= kSyncSpacing) {
      last = now;
      sync();
      log::info(kTarget, "workflows 变更 → 已同步调度");
      pending = false;
    }
  }
}

void start_workflow_watcher() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  const std::filesystem::path folder = tasks::workflows_dir();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  try {
    std::thread([folder] {
      base::name_this_thread("workflow-watcher");
      run_workflow_watcher(folder, [] {
        tasks::AiTaskStore store = tasks::load_task_store();
        (void)sync_workflow_schedules(store);
      });
    }).detach();
  } catch (const std::system_error&) {
    // A thread that cannot start leaves the periodic sync to keep the mirrors in step.
  }
}

}  // namespace zelt::automation
