#include "agent/server/task_scheduler_loop.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "ai/session/project_instructions.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tool_catalog/execute/ide_snapshot.hpp"
#include "base/thread_name.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::server {
namespace {

constexpr std::uint64_t kCycleWaitSecs = 15;

// The installed dreaming tick. Never destroyed: the detached scheduler thread reads it while the
// process exits.
struct DreamingSlot {
  std::mutex mu;
  std::function<void(const config::AiConfig&)> tick;  // guarded by mu
};
DreamingSlot& dreaming_slot() {
  static auto* instance = new DreamingSlot;
  return *instance;
}

void add_root(std::vector<std::filesystem::path>& roots, const std::filesystem::path& root) {
  if (root.empty()) return;
  const auto same = [&](const std::filesystem::path& known) { return config::same_location(known, root); };
  if (std::any_of(roots.begin(), roots.end(), same)) return;
  roots.push_back(root);
}

}  // namespace

tasks::TaskRunContext build_task_run_context(const config::AiConfig& config) {
  tasks::TaskRunContext context;
  const auto root = config::configured_project_root(config);
  if (root) context.project_root = root->string();
  context.authorized_roots = config::authorized_roots_list(config);
  context.tool_categories = {"project", "shell", "extension"};
  context.has_instruction_file = root && session::project_instruction_file_exists(*root);
  return apply_ide_snapshot(std::move(context));
}

tasks::TaskRunContext apply_ide_snapshot(tasks::TaskRunContext context) {
  const auto snapshot = tools::load_ide_snapshot();
  if (!snapshot) return context;
  if (snapshot->project_root && !base::trim_unicode_space(*snapshot->project_root).empty()) {
    context.project_root = *snapshot->project_root;
    add_root(context.authorized_roots, *snapshot->project_root);
  }
  for (const auto& open : snapshot->open_project_roots) add_root(context.authorized_roots, open);
  context.has_instruction_file = context.has_instruction_file || snapshot->has_agent_md;
  return context;
}

void install_dreaming_tick(std::function<void(const config::AiConfig& config)> tick) {
  std::lock_guard lock(dreaming_slot().mu);
  dreaming_slot().tick = std::move(tick);
}

void run_task_scheduler_cycle(tasks::SchedulerRunner& runner) {
  const config::AiConfig config = config_store::current_ai_config();
  if (!config.enabled) {
    governor::set_scheduler_active(false);
    return;
  }
  tasks::AiTaskStore store = tasks::load_task_store();
  const tasks::TaskRunContext context = build_task_run_context(config);
  if (auto note = tasks::poll_task_scheduler(runner, store, config, context)) log::info("ai.tasks", *note);
  const bool scheduling = runner.scheduler_lock.has_value();
  governor::set_scheduler_active(scheduling);
  if (!scheduling) return;
  if (auto note = secret_guard::run_vault_maintenance(config.secret_guard.stale_detected_days))
    log::info("ai.secret_guard", *note);
  std::function<void(const config::AiConfig&)> dreaming;
  {
    std::lock_guard lock(dreaming_slot().mu);
    dreaming = dreaming_slot().tick;
  }
  if (dreaming) dreaming(config);
}

void run_supervised_scheduler_cycle(tasks::SchedulerRunner& runner) {
  try {
    run_task_scheduler_cycle(runner);
  } catch (...) {
    // The new runner holds no lock yet: the old one's lock goes with it, and the next poll tries
    // again (another process may take over meanwhile).
    log::error("ai.tasks", "定时任务调度线程本轮 panic，已重建 runner 并继续（SEC-11 监督循环）");
    runner = tasks::new_scheduler_runner();
    governor::set_scheduler_active(false);
  }
}

void run_task_scheduler() {
  tasks::SchedulerRunner runner = tasks::new_scheduler_runner();
  for (;;) {
    run_supervised_scheduler_cycle(runner);
    governor::wait_for_scheduler_wake(kCycleWaitSecs);
  }
}

void spawn_scheduled_task_thread() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  try {
    std::thread([] {
      base::name_this_thread("zelt-agent-tasks");
      run_task_scheduler();
    }).detach();
  } catch (const std::system_error& e) {
    started = false;
    log::error("ai.tasks", fmt::format("spawn scheduled task thread: {}", e.what()));
  }
}

}  // namespace zelt::server
