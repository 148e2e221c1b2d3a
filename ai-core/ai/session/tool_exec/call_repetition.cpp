#include "ai/session/tool_exec/call_repetition.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_exec/result_processing.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "ai/tool_catalog/registry/tool_classes.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kCallRepetitionLog = "ai.tool";
constexpr std::size_t kBatchRing = 8;
constexpr std::size_t kRecentCalls = 64;
constexpr std::size_t kPollingLimit = 4;

std::string string_arg(const nlohmann::json& arguments, const char* key) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find(key);
  return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

// Calls that keep the recent-call history: they cannot change anything the next call would see.
// A poll of a background shell only reads; were it to empty the history, as its catalogue kind
// (the shell's) would, the polling limit could never be reached.
bool keeps_history(std::string_view name, const nlohmann::json& arguments) {
  if (is_polling_call(name, arguments)) return true;
  if (name == "mcp_call") return !tools::mcp_call_needs_confirmation(arguments);
  const auto def = tools::lookup_tool_def(name);
  if (!def || !def->builtin()) return false;
  const auto kind = def->builtin()->kind;
  return kind == tools::ToolKind::Read || kind == tools::ToolKind::WebSearch;
}

struct Readings {
  std::mutex mu;
  std::shared_ptr<const TaskPromptReadings> readings = std::make_shared<TaskPromptReadings>();  // guarded by mu
};

Readings& readings_slot() {
  // Never destroyed, like every process-wide object a detached tool thread may reach at exit.
  static auto* slot = new Readings;
  return *slot;
}

std::shared_ptr<const TaskPromptReadings> task_prompt_readings() {
  auto& slot = readings_slot();
  std::lock_guard lock(slot.mu);
  return slot.readings;
}

}  // namespace

bool is_polling_call(std::string_view name, const nlohmann::json& arguments) {
  return name == "check_bg_shell" || (name == "bg_shell" && string_arg(arguments, "action") == "check");
}

std::size_t repeat_limit(std::string_view name, const nlohmann::json& arguments) {
  const std::string tool(tools::normalize_legacy_tool_name(name));
  const std::string action = string_arg(arguments, "action");
  if (tool == "git") return is_one_of(action, {"log", "diff", "show", "status"}) ? 2 : 1;
  if (tool == "delegate") {
    if (action == "list") return 4;
    if (action == "control") {
      const std::string sub = string_arg(arguments, "sub_action");
      if (sub.empty() || sub == "list") return 4;
    }
    return 1;
  }
  if (tool == "agent_org")
    return is_one_of(action, {"list", "orgs", "status", "budget", "recall", "memory", "ticket_list", "records_list",
                              "routine_list", "template_list", "secondmate_list"})
               ? 4
               : 1;
  if (tool == "list_directory") return 3;
  return 1;
}

void detect_repeated_batch(Session& session, std::span<const chat::ToolCall> calls,
                           std::span<const std::string> signatures) {
  if (calls.empty()) return;
  auto& state = session.call_repetition;
  const bool all_polling = std::all_of(calls.begin(), calls.end(), [](const chat::ToolCall& call) {
    nlohmann::json arguments = nlohmann::json::parse(call.function.arguments, nullptr, false);
    return is_polling_call(call.function.name, arguments.is_discarded() ? nlohmann::json() : arguments);
  });
  if (all_polling) {
    state.last_batch_signature.reset();
    state.batch_ring.clear();
    state.repeated_batch_count = 0;
    return;
  }
  std::string signature;
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    if (i) signature += '|';
    signature += signatures[i];
  }
  state.last_batch_signature = signature;
  state.batch_ring.push_back(signature);
  while (state.batch_ring.size() > kBatchRing) state.batch_ring.pop_front();
  state.repeated_batch_count =
      static_cast<std::uint32_t>(std::count(state.batch_ring.begin(), state.batch_ring.end(), signature));
}

std::string tool_call_signature(std::string_view name, const nlohmann::json& arguments) {
  return fmt::format("{}:{}", name, arguments.dump());
}

void note_refused_repeat(Session& session, std::string_view name, const nlohmann::json& arguments) {
  std::string key;
  if (name == "run_shell_command" || name == "terminal_command" || (name == "bg_shell" && !is_polling_call(name, arguments)))
    key = "command:" + string_arg(arguments, "command");
  else if (is_polling_call(name, arguments))
    key = "poll:" + string_arg(arguments, "task_id");
  else
    key = tool_call_signature(name, arguments);
  ++session.call_repetition.refused_repeats[key];
}

std::optional<chat::ChatMessage> filter_batch_call(Session& session, BatchFilterScope& scope,
                                                   const PreparedToolCall& call) {
  const std::string& name = call.call.function.name;
  auto& services = services_of(session);
  if (auto recorded = services.find_resumed_call_result(session, name, call.args))
    return services.replay_resumed_call(session, call.call.id, name, call.args, *recorded);
  const auto refuse = [&](std::string_view reason) {
    return refuse_tool_call(session, call.call.id, name, call.args, reason);
  };
  const bool in_task = session.scheduled_context.has_value();
  if (name == "send_email" && in_task) {
    if (session.email_sent) return refuse("本定时任务已成功发信");
    if (scope.mail_in_batch) return refuse("本批次仅允许一次发信");
    scope.mail_in_batch = true;
  } else if (name == "web_search" && in_task && session.task_prompt &&
             task_search_budget_exhausted(*session.task_prompt, {}, session.history(), session.email_sent)) {
    return refuse("检索次数已满，请 write_file + send_email 交付");
  }
  if (!scope.signatures.insert(call.signature).second) {
    log::warn(kCallRepetitionLog, fmt::format("跳过本批次重复工具 `{}`", name));
    return refuse("本批次内已调用相同工具");
  }
  const auto& recent = session.call_repetition.recent_calls;
  const auto count = static_cast<std::size_t>(std::count(recent.begin(), recent.end(), call.signature));
  const std::size_t limit = is_polling_call(name, call.args) ? kPollingLimit : repeat_limit(name, call.args);
  if (count < limit) return std::nullopt;
  log::warn(kCallRepetitionLog, fmt::format("跳过重复工具调用 `{}`（已执行 {} 次）", name, count));
  note_refused_repeat(session, name, call.args);
  return refuse(name == "check_bg_shell"
                    ? fmt::format("已轮询 {} 次仍无新进展；请勿空转等待，可先做其他工作或告知用户后台任务仍在运行", count)
                    : fmt::format("已用相同参数执行 {} 次", count));
}

void record_call_signature(Session& session, std::string_view name, const nlohmann::json& arguments,
                           const std::string& signature) {
  auto& recent = session.call_repetition.recent_calls;
  if (!keeps_history(name, arguments)) recent.clear();
  recent.push_back(signature);
  while (recent.size() > kRecentCalls) recent.pop_front();
}

void forget_reads_after_write(Session& session) {
  std::erase_if(session.call_repetition.recent_calls, [](const std::string& signature) {
    for (const std::string_view prefix : {"read_file:", "search_files:", "search_in_files:", "search:",
                                          "list_directory:", "git_diff:", "git_log:", "git:"})
      if (signature.starts_with(prefix)) return true;
    return false;
  });
}

chat::ChatMessage refuse_tool_call(Session& session, std::string_view call_id, std::string_view name,
                                   const nlohmann::json& arguments, std::string_view reason) {
  services_of(session).journal_tool_outcome(session, call_id, name, arguments, reason, "skipped");
  chat::ToolCall call;
  call.id = std::string(call_id);
  call.function.name = std::string(name);
  auto message = tool_message(
      call, fmt::format("⚠️ 工具 `{}` {}，**本次未执行**（不是已完成）。\n                 "
                        "若上一次调用是**失败**、或它的结果不可用：请**改变参数**或换用别的工具重试；\n                 "
                        "若上一次确实成功且结果已在上下文里：直接基于它继续，不要重复同一操作。",
                        name, reason));
  session.mutable_history().push_back(message);
  return message;
}

void install_task_prompt_readings(TaskPromptReadings readings) {
  auto& slot = readings_slot();
  std::lock_guard lock(slot.mu);
  slot.readings = std::make_shared<const TaskPromptReadings>(std::move(readings));
}

bool task_search_budget_exhausted(std::string_view task_prompt, std::span<const std::string> batch_tool_names,
                                  std::span<const chat::ChatMessage> messages, bool mail_sent) {
  if (mail_sent) return false;
  if (std::find(batch_tool_names.begin(), batch_tool_names.end(), "send_email") != batch_tool_names.end()) return false;
  const auto readings = task_prompt_readings();
  if (!readings->is_news_briefing_task || !readings->asks_mail_delivery) return false;
  if (!readings->is_news_briefing_task(task_prompt) || !readings->asks_mail_delivery(task_prompt)) return false;
  const auto in_batch =
      static_cast<std::size_t>(std::count(batch_tool_names.begin(), batch_tool_names.end(), "web_search"));
  std::size_t in_conversation = 0;
  for (const auto& message : messages) {
    if (message.role != "assistant" || !message.tool_calls) continue;
    for (const auto& call : *message.tool_calls)
      if (call.function.name == "web_search") ++in_conversation;
  }
  return std::max(in_batch, in_conversation) > 5;
}

}  // namespace zelt::session
