#include "ai/scheduled_task/pending_confirm_approval.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/provider_error/api_error.hpp"
#include "ai/secret_guard/value_encryption.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/tasks/task_ledger.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::scheduled_task {
namespace {

// The call's arguments: the stored (masked) value, or the complete copy decrypted and parsed.
Result<nlohmann::json> confirm_arguments(const tasks::PendingTaskToolConfirm& entry) {
  if (!entry.args_enc) return entry.args;
  auto plain = secret_guard::decrypt_with_fallback_key(*entry.args_enc);
  if (!plain) return fail(fmt::format("待确认参数解密失败（可能已换机/主密钥丢失）: {}", plain.error().message));
  try {
    return nlohmann::json::parse(*plain);
  } catch (const nlohmann::json::parse_error& e) {
    return fail(fmt::format("待确认参数格式损坏: {}", e.what()));
  }
}

// The configuration the call runs with: the current one, narrowed to the entry's workspace.
config::AiConfig confirm_config(const tasks::PendingTaskToolConfirm& entry) {
  config::AiConfig config = config_store::current_ai_config();
  if (entry.workspace && !base::trim_unicode_space(*entry.workspace).empty()) {
    config.project_root = *entry.workspace;
    config.default_workspace = *entry.workspace;
    config.authorized_roots = {*entry.workspace};
  }
  return config;
}

// The task's idempotency ledger on this thread for the call's duration.
class ConfirmLedgerScope {
 public:
  explicit ConfirmLedgerScope(std::string_view task_id) : previous_(tasks::open_task_ledger(task_id)) {}
  ~ConfirmLedgerScope() { tasks::restore_current_ledger(std::move(previous_)); }
  ConfirmLedgerScope(const ConfirmLedgerScope&) = delete;
  ConfirmLedgerScope& operator=(const ConfirmLedgerScope&) = delete;

 private:
  tasks::LedgerRef previous_;
};

tools::ToolCallResult run_confirmed_call(const tasks::PendingTaskToolConfirm& entry, const tasks::AiTask& task,
                                         const nlohmann::json& arguments) {
  tools::ToolContext context;
  context.config = std::make_shared<const config::AiConfig>(confirm_config(entry));
  context.agent_id = task.agent_id;
  context.scheduled_task = true;
  const ConfirmLedgerScope ledger(task.id);
  return tools::dispatch_tool_call(entry.tool_name, arguments, context);
}

std::string requeue_note(std::string_view task_id) {
  tasks::AiTaskStore store = tasks::load_task_store();
  if (tasks::run_task_now(store, task_id)) return "任务已重新排队续跑（≤15 秒内由调度器拾取）。";
  return "任务未能自动续跑（可能已停用或删除）；检查点仍保留，可手动启用/运行。";
}

}  // namespace

Result<std::string> confirm_pending_task(std::string_view id, const base::WallClock& clock) {
  const auto entry = tasks::find_pending_confirm(id);
  if (!entry) return fail("待确认项不存在或已被处理");
  const auto now = static_cast<std::int64_t>(base::unix_secs_at(clock()));
  if (entry->expires_at > 0 && now >= entry->expires_at) {
    tasks::remove_pending_confirm(id);
    return fail("待确认项已过期，请让任务重新运行以发起新的授权");
  }
  auto arguments = confirm_arguments(*entry);
  if (!arguments) return std::unexpected(std::move(arguments).error());
  // The claim decides between concurrent approvers; from here on the entry is consumed, whatever
  // the task lookup or the tool answers.
  if (!tasks::take_pending_confirm(id, std::nullopt, clock)) return fail("待确认项已被其他操作处理");

  const tasks::AiTaskStore store = tasks::load_task_store();
  const tasks::AiTask* stored = tasks::find_task_by_id(store.tasks, entry->task_id);
  if (!stored) return fail(fmt::format("任务不存在: {}", entry->task_id));
  const tasks::AiTask task = *stored;

  const auto result = run_confirmed_call(*entry, task, *arguments);
  const std::string error = result ? std::string() : provider::fmt_api_error(result.error());
  tasks::append_checkpoint_context(
      task.id, result ? fmt::format("用户批准并执行了工具 `{}`（待确认 id {}）。结果：\n{}", entry->tool_name, entry->id,
                                    base::prefix_chars(*result, kConfirmNoteOutputChars))
                      : fmt::format("用户批准但工具 `{}` 执行失败（待确认 id {}）：{}", entry->tool_name, entry->id, error));
  const std::string note = requeue_note(task.id);
  if (!result) return fail(fmt::format("已批准但执行失败：{}\n\n{}", error, note));
  return fmt::format("✅ 已批准并执行 `{}`。\n{}\n\n{}", entry->tool_name, *result, note);
}

std::vector<tasks::PendingTaskToolConfirm> list_pending_task_confirms(std::size_t limit) {
  return tasks::list_pending_confirms(limit);
}

bool reject_pending_task_confirm(std::string_view id) { return tasks::remove_pending_confirm(id); }

}  // namespace zelt::scheduled_task
