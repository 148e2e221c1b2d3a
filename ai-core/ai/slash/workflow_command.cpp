#include "ai/slash/workflow_command.hpp"

#include <chrono>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/automation/draft_apply.hpp"
#include "ai/automation/draft_review.hpp"
#include "ai/automation/workflow_pack.hpp"
#include "ai/automation/workflow_schedule_sync.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/session/delegation/workflow_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/tasks/automation/draft_store.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "base/local_time_text.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"

namespace zelt::slash {

namespace {

constexpr std::size_t kListedDrafts = 20;
constexpr std::size_t kListedIssues = 20;
constexpr std::size_t kRenderedChars = 12000;

std::int64_t now_secs() { return static_cast<std::int64_t>(base::unix_secs_at(std::chrono::system_clock::now())); }

std::string installed_workflows() {
  const std::vector<std::string> names = tasks::list_workflow_files();
  if (names.empty()) return "暂无工作流（放入 workflows/ 或 /wf install <url>）";
  std::vector<std::string> lines;
  for (const auto& name : names) lines.push_back(fmt::format("· `{}`", name));
  return fmt::format("工作流：\n{}", fmt::join(lines, "\n"));
}

std::string draft_list() {
  const std::vector<tasks::AutomationDraft> drafts = tasks::list_automation_drafts(now_secs());
  if (drafts.empty())
    return "暂无自动化草稿。让 Agent 用 workflow(action=draft) 或 automation(schedule, draft=true) 起草。";
  std::string out = "自动化草稿（最新在前）：\n";
  for (std::size_t i = 0; i < drafts.size() && i < kListedDrafts; ++i) {
    const auto& d = drafts[i];
    out += fmt::format("· `{}` [{}] {} · {} · by {}\n", d.id, record::word(d.status), record::word(d.kind), d.title,
                       d.author_agent_id);
  }
  out += "用 `/wf show <id>` 预览；批准需本地桌面或本地会话 `/wf approve <id> confirm`。";
  return out;
}

// A run time as local "%m-%d %H:%M"; one the calendar cannot hold as its seconds.
std::string run_time_text(std::int64_t secs) {
  return base::checked_local_time_text_of_unix(secs, "%m-%d %H:%M").value_or(std::to_string(secs));
}

// The session's configuration, else the one loaded now, kept in `loaded`.
const config::AiConfig& config_of(session::Session* session, std::optional<config::AiConfig>& loaded) {
  if (session != nullptr) return session->config;
  return loaded.emplace(config_store::current_ai_config());
}

std::string approve(session::Session* session, bool remote, const WorkflowApprove& c) {
  if (session == nullptr) return "⚠️ 批准草稿需要活动本地会话；远程/无头会话只读。";
  if (remote) return "⚠️ 远程会话不能批准自动化草稿；请到本地桌面操作。";
  if (!c.confirm)
    return fmt::format(
        "用法：/wf approve {} confirm [enable] [overwrite]\n`confirm` 为必填确认词；`enable` 保存后启用调度（默认不启用）；"
        "`overwrite` 允许覆盖同名 workflow。",
        c.id);
  const auto applied = automation::apply_automation_draft(
      session->config, c.id, {automation::ApplySource::LocalCli, c.enable, c.overwrite});
  if (!applied) return fmt::format("⚠️ {}", applied.error().message);
  return fmt::format("✅ 已应用草稿 `{}` → {} `{}`（调度 {}）", c.id, record::word(applied->kind), applied->target_id,
                     applied->enabled ? "已启用" : "未启用");
}

std::string reject(session::Session* session, bool remote, const WorkflowReject& c) {
  if (session == nullptr) return "⚠️ 拒绝草稿需要活动本地会话；远程/无头会话只读。";
  if (remote) return "⚠️ 远程会话不能处理自动化草稿；请到本地桌面操作。";
  const auto rejected = automation::reject_automation_draft(c.id, c.reason);
  if (!rejected) return fmt::format("⚠️ {}", rejected.error().message);
  return fmt::format("🗑 已拒绝草稿 `{}`", c.id);
}

}  // namespace

std::string draft_preview_text(const automation::DraftPreview& preview) {
  std::string out = fmt::format("📝 草稿 `{}` · {} · {}\n", preview.draft_id, preview.title, record::word(preview.kind));
  if (!preview.waves.empty()) {
    std::vector<std::string> waves;
    for (const auto& wave : preview.waves) waves.push_back(fmt::format("{}", fmt::join(wave, " → ")));
    out += fmt::format("拓扑波次：{}（最大并行 {}）\n", fmt::join(waves, " | "), preview.max_parallel);
  }
  if (!preview.next_runs.empty()) {
    std::vector<std::string> runs;
    for (const std::int64_t at : preview.next_runs) runs.push_back(run_time_text(at));
    out += fmt::format("下次运行：{}\n", fmt::join(runs, " · "));
  }
  if (preview.diff) out += fmt::format("差异：{}\n", automation::describe_draft_difference(*preview.diff));
  if (!preview.issues.empty()) {
    out += "校验：\n";
    for (std::size_t i = 0; i < preview.issues.size() && i < kListedIssues; ++i) {
      const auto& issue = preview.issues[i];
      out += fmt::format("  [{}] {}: {}\n", record::word(issue.level), issue.field, issue.message);
    }
  }
  out += "\n--- 渲染结果 ---\n";
  out += base::prefix_chars(preview.definition_text, kRenderedChars);
  return out;
}

std::string slash_workflow_command(session::Session* session, const WorkflowCommand& command,
                                   std::optional<std::string_view> remote_source) {
  const bool remote = remote_source.has_value() || (session != nullptr && session->remote_session);
  return std::visit(
      [&](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, WorkflowList>) {
          return installed_workflows();
        } else if constexpr (std::is_same_v<T, WorkflowInstall>) {
          std::optional<config::AiConfig> loaded;
          const auto& allowlist = config_of(session, loaded).web_search.fetch_ssrf_allowlist;
          auto installed = automation::install_workflow_pack(c.source, allowlist);
          return installed ? *installed : installed.error().message;
        } else if constexpr (std::is_same_v<T, WorkflowSync>) {
          tasks::AiTaskStore store = tasks::load_task_store();
          (void)automation::sync_workflow_schedules(store);  // the reply is fixed whatever the sync did
          return "已同步 workflows → 定时任务。";
        } else if constexpr (std::is_same_v<T, WorkflowRetry>) {
          if (session == nullptr) return "⚠️ /wf retry 需要活动会话（请在桌面或远程对话中执行）";
          const auto retried = delegation::retry_active_workflow_node(*session, c.node_id);
          return retried ? fmt::format("✅ {}", *retried) : fmt::format("⚠️ {}", retried.error().message);
        } else if constexpr (std::is_same_v<T, WorkflowDrafts>) {
          return draft_list();
        } else if constexpr (std::is_same_v<T, WorkflowShow>) {
          std::optional<config::AiConfig> loaded;
          const auto preview = automation::preview_automation_draft(config_of(session, loaded), c.id, now_secs());
          return preview ? draft_preview_text(*preview) : fmt::format("⚠️ {}", preview.error().message);
        } else if constexpr (std::is_same_v<T, WorkflowApprove>) {
          return approve(session, remote, c);
        } else {
          return reject(session, remote, c);
        }
      },
      command);
}

}  // namespace zelt::slash
