#include "ai/tasks/task_checks.hpp"

#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace zelt::tasks {
namespace {

// Kahn's sort over the graph whose edges `add_edges` names; edges to or from ids that name no
// task are dropped. Whether every id was sorted (no loop).
template <typename AddEdges>
bool sorts_without_loop(const std::vector<AiTask>& tasks, AddEdges add_edges) {
  struct Node {
    std::size_t in_degree = 0;
    std::vector<std::string_view> next;
  };
  std::map<std::string_view, Node> nodes;
  for (const auto& task : tasks) nodes.try_emplace(task.id);
  const auto edge = [&](std::string_view from, std::string_view to) {
    auto source = nodes.find(from);
    auto target = nodes.find(to);
    if (source == nodes.end() || target == nodes.end()) return;
    source->second.next.push_back(to);
    ++target->second.in_degree;
  };
  for (const auto& task : tasks) add_edges(task, edge);
  std::deque<std::string_view> ready;
  for (const auto& [id, node] : nodes)
    if (node.in_degree == 0) ready.push_back(id);
  std::size_t done = 0;
  while (!ready.empty()) {
    const auto id = ready.front();
    ready.pop_front();
    ++done;
    for (const auto next : nodes[id].next)
      if (--nodes[next].in_degree == 0) ready.push_back(next);
  }
  return done == nodes.size();
}

bool http_url(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

Result<void> check_trigger(const AiTask& task, const TaskTrigger& trigger) {
  namespace t = task_trigger;
  const auto fail = [&](const char* pattern) {
    return std::unexpected(Error(fmt::format(fmt::runtime(pattern), task.name)));
  };
  if (const auto* webhook = std::get_if<t::Webhook>(&trigger)) {
    if (base::is_unicode_blank(webhook->id) || webhook->secret.empty()) return fail("任务「{}」的 Webhook 触发器缺少 id 或 secret");
  } else if (const auto* health = std::get_if<t::HealthCheck>(&trigger)) {
    if (!http_url(health->url)) return fail("任务「{}」的健康检查 URL 需以 http:// 或 https:// 开头");
  } else if (const auto* watch = std::get_if<t::Watch>(&trigger)) {
    if (base::is_unicode_blank(watch->id)) return fail("任务「{}」的 Watch 触发器缺少 id");
    const auto& probe = watch->definition.probe;
    if (const auto* http = std::get_if<watch_probe::Http>(&probe); http && !http_url(http->url))
      return fail("任务「{}」的 Watch HTTP URL 需以 http:// 或 https:// 开头");
    if (const auto* shell = std::get_if<watch_probe::Shell>(&probe); shell && base::is_unicode_blank(shell->command))
      return fail("任务「{}」的 Watch shell 命令不能为空");
    if (const auto* file = std::get_if<watch_probe::ReadFile>(&probe); file && base::is_unicode_blank(file->path))
      return fail("任务「{}」的 Watch 文件路径不能为空");
    for (const auto& fix : watch->definition.on_issue.auto_fix)
      if (base::is_unicode_blank(fix.command)) return fail("任务「{}」的 Watch 自动修复命令不能为空");
  }
  return {};
}

}  // namespace

Result<void> check_chain_cycles(const std::vector<AiTask>& tasks) {
  const bool sorted = sorts_without_loop(tasks, [](const AiTask& task, const auto& edge) {
    for (const auto& id : task.on_success) edge(task.id, id);
    for (const auto& id : task.on_failure) edge(task.id, id);
  });
  if (!sorted) return std::unexpected(Error("任务 DAG 存在环路"));
  return {};
}

Result<void> check_trigger_cycles(const std::vector<AiTask>& tasks) {
  const bool sorted = sorts_without_loop(tasks, [](const AiTask& task, const auto& edge) {
    for (const auto& trigger : task.triggers)
      if (const auto* completed = std::get_if<task_trigger::TaskCompleted>(&trigger)) edge(completed->task_id, task.id);
  });
  if (!sorted) return std::unexpected(Error("任务触发订阅存在环路（任务完成事件互相触发会无限执行）"));
  return {};
}

Result<void> validate_tasks(const std::vector<AiTask>& tasks) {
  ZELT_TRY(check_chain_cycles(tasks));
  ZELT_TRY(check_trigger_cycles(tasks));
  for (const auto& task : tasks) {
    for (const auto& trigger : task.triggers) ZELT_TRY(check_trigger(task, trigger));
    for (const auto* list : {&task.on_success, &task.on_failure, &task.depends_on}) {
      for (const auto& id : *list) {
        bool known = false;
        for (const auto& other : tasks) known = known || other.id == id;
        if (!known) return std::unexpected(Error::format("任务「{}」引用了不存在的任务 ID: {}", task.name, id));
      }
    }
  }
  return {};
}

}  // namespace zelt::tasks
