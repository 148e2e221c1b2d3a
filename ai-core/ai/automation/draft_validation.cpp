#include "ai/automation/draft_validation.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include <fmt/format.h>

#include "ai/agents/builtin_agents.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/secret_guard/secret_detector.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "ai/tasks/workflow/workflow_graph.hpp"
#include "base/utf8.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::automation {
namespace {

using tasks::IssueLevel;
using tasks::ValidationIssue;

constexpr std::size_t kMaxWorkflowNodes = 64;
constexpr std::size_t kMaxNodeTaskChars = 16384;
constexpr const char* kSecretMessage = "草稿包含疑似真实密钥；请改用 {{secret:id}} 引用";

void add(std::vector<ValidationIssue>& issues, IssueLevel level, std::string code, std::string field,
         std::string message) {
  issues.push_back(tasks::new_validation_issue(level, std::move(code), std::move(field), std::move(message)));
}

bool contains_secret(std::string_view text) {
  return secret_guard::contains_token_like_secret(text) || log::redact_secrets_in_text(text) != text;
}

bool notify_configured(const config::AiConfig& config, tasks::NotifyChannel channel) {
  using tasks::NotifyChannel;
  switch (channel) {
    case NotifyChannel::Telegram:
      return config.remote.telegram_enabled && !base::is_unicode_blank(config.remote.telegram_bot_token);
    case NotifyChannel::Discord:
      return config.remote.discord_enabled && !base::is_unicode_blank(config.remote.discord_bot_token);
    case NotifyChannel::Email:
      return !base::is_unicode_blank(config.email.smtp_host) || !base::is_unicode_blank(config.email.smtp_from);
    default:
      return true;
  }
}

// A gate outside the project: absolute by the platform's rules, or with a ".." component.
bool gate_leaves_project(std::string_view gate) {
  const std::filesystem::path path{std::string(base::trim_unicode_space(gate))};
  if (path.is_absolute() || path.has_root_directory()) return true;
  return std::any_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

}  // namespace

bool is_known_agent(const config::AiConfig& config, std::string_view agent_id) {
  const std::string_view id = base::trim_unicode_space(agent_id);
  if (id == "reviewer") return true;
  for (const auto& profile : agents::builtin_agent_profile(config.prompt_language))
    if (profile.id == id) return true;
  return std::any_of(config.custom_agents.begin(), config.custom_agents.end(),
                     [&](const config::AgentProfile& profile) { return profile.id == id; });
}


std::vector<ValidationIssue> validate_task_spec(const config::AiConfig& config, const tasks::NewTaskSpec& task) {
  std::vector<ValidationIssue> issues;
  if (base::is_unicode_blank(task.name)) add(issues, IssueLevel::Error, "task_name_empty", "name", "任务名称不能为空");
  const bool has_workflow = task.workflow_id && !base::is_unicode_blank(*task.workflow_id);
  if (base::is_unicode_blank(task.prompt) && !has_workflow)
    add(issues, IssueLevel::Error, "task_prompt_or_workflow_missing", "prompt", "需要 prompt 或 workflow_id");
  if (!is_known_agent(config, task.agent_id))
    add(issues, IssueLevel::Error, "task_agent_unknown", "agent_id", fmt::format("未知 Agent `{}`", task.agent_id));
  validate_task_schedule(task.schedule, "schedule", issues);
  if (has_workflow) {
    const std::string id(base::trim_unicode_space(*task.workflow_id));
    if (!tasks::load_workflow(id))
      add(issues, IssueLevel::Error, "task_workflow_missing", "workflow_id", fmt::format("工作流 `{}` 不存在", id));
  }
  for (const auto channel : task.notify) {
    if (!notify_configured(config, channel)) {
      add(issues, IssueLevel::Error, "task_notify_unconfigured", "notify",
          fmt::format("通知渠道 `{}` 未配置", record::word(channel)));
    }
  }
  if (!task.triggers.empty()) {
    add(issues, IssueLevel::Error, "task_triggers_unsupported", "triggers",
        "首版草稿不支持 webhook / watch / health 触发器；请改用纯调度任务");
  }
  if (task.run_on_create) {
    add(issues, IssueLevel::Warning, "task_run_on_create_ignored", "run_on_create",
        "草稿批准后不会立即运行；run_on_create 将被忽略");
  }
  if (!task.budget.max_cost_usd && !task.budget.max_tokens) {
    add(issues, IssueLevel::Warning, "task_budget_unlimited", "budget", "未设置每日预算，无人值守任务可能持续产生费用");
  }
  if (task.run_policy.allow_all_tools || task.run_policy.auto_approve == tasks::TaskAutoApproveMode::All) {
    add(issues, IssueLevel::Warning, "task_run_policy_all_tools", "run_policy", "任务允许自动批准全部工具；请确认这是预期行为");
  }
  if (contains_secret(task.name) || contains_secret(task.prompt))
    add(issues, IssueLevel::Error, "task_secret_detected", tasks::kDraftDefinitionKey, kSecretMessage);
  return issues;
}

std::vector<ValidationIssue> validate_workflow_file(const config::AiConfig& config,
                                                    const tasks::WorkflowFile& workflow) {
  std::vector<ValidationIssue> issues;
  if (base::is_unicode_blank(workflow.id)) add(issues, IssueLevel::Error, "workflow_id_empty", "id", "workflow id 不能为空");
  if (workflow.nodes.empty()) {
    add(issues, IssueLevel::Error, "workflow_no_nodes", "nodes", "工作流至少需要一个节点");
  } else if (workflow.nodes.size() > kMaxWorkflowNodes) {
    add(issues, IssueLevel::Error, "workflow_too_many_nodes", "nodes",
        fmt::format("节点数 {} 超过上限 {}", workflow.nodes.size(), kMaxWorkflowNodes));
  }
  std::set<std::string, std::less<>> seen;
  for (const auto& node : workflow.nodes) {
    if (base::is_unicode_blank(node.id)) {
      add(issues, IssueLevel::Error, "workflow_node_id_empty", "nodes[].id", "节点 id 不能为空");
    } else if (!seen.insert(node.id).second) {
      add(issues, IssueLevel::Error, "workflow_node_duplicate", fmt::format("nodes.{}", node.id), "节点 id 重复");
    }
    if (base::count_code_points(node.task) > kMaxNodeTaskChars) {
      add(issues, IssueLevel::Error, "workflow_node_task_too_large", fmt::format("nodes.{}.task", node.id),
          fmt::format("节点任务超过 {} KB", kMaxNodeTaskChars / 1024));
    }
    if (!is_known_agent(config, node.agent_id)) {
      add(issues, IssueLevel::Error, "workflow_agent_unknown", fmt::format("nodes.{}.agent_id", node.id),
          fmt::format("未知 Agent `{}`", node.agent_id));
    }
    for (const auto& gate : node.output_gates) {
      if (gate_leaves_project(gate)) {
        add(issues, IssueLevel::Warning, "workflow_gate_outside_project", fmt::format("nodes.{}.output_gates", node.id),
            fmt::format("gates 路径 `{}` 为绝对路径或含 `..`，无人值守前请确认", gate));
      }
    }
  }
  if (auto dag = tasks::build_workflow_dag(workflow); !dag) {
    add(issues, IssueLevel::Error, "workflow_dag_invalid", "nodes", fmt::format("DAG 校验失败: {}", dag.error().message));
  }
  if (workflow.schedule) {
    validate_task_schedule(tasks::task_schedule::Cron{workflow.schedule->cron, std::nullopt}, "schedule.cron", issues);
  }
  bool secret = contains_secret(workflow.description);
  for (const auto& node : workflow.nodes) secret = secret || contains_secret(node.task);
  if (secret) add(issues, IssueLevel::Error, "workflow_secret_detected", tasks::kDraftDefinitionKey, kSecretMessage);
  return issues;
}

}  // namespace zelt::automation
