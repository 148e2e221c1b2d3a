#include "ai/session/tool_exec/tool_batch.hpp"

#include <algorithm>
#include <atomic>
#include <map>

#include <fmt/format.h>

#include "ai/chat/app_state_snapshot.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_exec/call_repetition.hpp"
#include "ai/session/tool_exec/post_batch.hpp"
#include "ai/session/tool_exec/read_route.hpp"
#include "ai/session/tool_exec/result_processing.hpp"
#include "ai/session/tool_exec/write_route.hpp"
#include "ai/tasks/task_ledger.hpp"
#include "ai/tool_catalog/execute/ide_tool_executor.hpp"
#include "ai/tool_catalog/project_command.hpp"
#include "ai/tool_catalog/registry/tool_classes.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_verify/path_scope.hpp"
#include "ai/tool_verify/tool_call_summary.hpp"
#include "ai/tool_verify/write_level.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "task-governor/governor.hpp"
#include "i18n/language_tag.hpp"
#include "i18n/localisation.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kToolBatchLog = "ai.tool";

bool is_parallel_safe(std::string_view name, const nlohmann::json& args) {
  const auto normalised = tools::normalize_legacy_tool_name(name);
  if (normalised == "mcp_call") return !tools::mcp_call_needs_confirmation(args);
  if (const auto def = tools::lookup_tool_def(name); def && def->builtin()) {
    const auto kind = def->builtin()->kind;
    if (kind == tools::ToolKind::Read || kind == tools::ToolKind::WebSearch) return true;
  }
  if (normalised == "mcp_status") return true;
  return tools::tool_risk_level(name) == 2;
}

std::chrono::seconds at_least_one(std::uint64_t secs) {
  return std::chrono::seconds(static_cast<std::int64_t>(std::max<std::uint64_t>(secs, 1)));
}

// The Plan Mode text of a blocked call, or none when it may run.
std::optional<std::string> plan_mode_block(const Session& session, std::string_view name) {
  if (!plan_gate_holds_side_effects(session)) return std::nullopt;
  const bool gate_on = !session.scheduled_context && session.plan_mode;
  if (session.plan_pending)
    return fmt::format(
        "⛔ Plan Mode：工具 `{}` 已阻止。请先审查并批准执行计划（UI 按钮、`/plan approve`，或简短回复「批准」「同意」「按计划执行」）。",
        name);
  if (gate_on)
    return fmt::format(
        "⛔ 计划模式：工具 `{}` 已阻止。请先澄清需求、调用 update_workflow(mode=plan, action=create) 列出步骤，待用户批准（按钮 / `/plan approve` / 回复「批准」「同意」「按计划执行」等）后再执行写操作。",
        name);
  return fmt::format(
      "⛔ Plan Mode（探索）：工具 `{}` 已阻止。请先调用 update_workflow(mode=plan, action=create) 建立计划并获批，或切换 plan_mode=execute。",
      name);
}

std::string compact(const nlohmann::json& args) {
  try {
    return args.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

}  // namespace

bool plan_gate_holds_side_effects(const Session& session) {
  if (session.plan_approved) return false;
  const auto mode = session.config.task.plan_mode;
  return (!session.scheduled_context && session.plan_mode) || mode == config::PlanMode::Explore ||
         (mode == config::PlanMode::Auto && session.config.task.require_plan_approval && session.plan_pending);
}

bool is_coordination_tool(std::string_view name) {
  const auto n = tools::normalize_legacy_tool_name(name);
  return n == "agent_org" || n == "workflow_list" || n == "update_workflow" || n == "workflow_status" ||
         n == "report_task_progress" || n == "report_execution_plan";
}

bool tool_has_side_effects(std::string_view name) {
  const auto n = tools::normalize_legacy_tool_name(name);
  if (is_coordination_tool(n)) return false;
  if (n == "mcp_call" || n == "send_email" || n == "browser_act" || n == "compose_email" || n == "browser_navigate")
    return true;
  const auto def = tools::lookup_tool_def(n);
  if (!def) return true;
  if (const auto* builtin = def->builtin()) {
    const auto kind = builtin->kind;
    return kind == tools::ToolKind::Write || kind == tools::ToolKind::AppControl || kind == tools::ToolKind::Shell;
  }
  return true;
}

bool pre_hook_set(const Session& session) {
  const auto& hooks = session.config.task.hooks;
  return hooks.enabled && !base::is_unicode_blank(hooks.pre_tool);
}

bool is_truncated_json_error(std::string_view error) {
  const auto lower = base::ascii_lower(error);
  return lower.find("eof while parsing") != lower.npos || lower.find("unexpected end of input") != lower.npos ||
         lower.find("expected value") != lower.npos;
}

std::string call_short_label(const chat::ToolCall& call) {
  const auto args = nlohmann::json::parse(call.function.arguments, nullptr, false);
  if (args.is_object() && args.contains("action") && args["action"].is_string() &&
      !args["action"].get_ref<const std::string&>().empty())
    return fmt::format("{}({})", call.function.name, args["action"].get<std::string>());
  return call.function.name;
}

void emit_session_notice(const Session& session, const std::function<void(std::string)>& status,
                         std::string_view id, std::initializer_list<i18n::MessageArg> args) {
  if (!status) return;
  const auto& tag = session.in_english() ? i18n::en_us_tag() : i18n::zh_cn_tag();
  status(i18n::translate_key_with_args(tag, id, args));
}

namespace {

// Appends the DoD note when the turn's writes leave completion criteria unmet.
void note_unmet_completion_criteria(Session& session, SessionServices& services) {
  const auto& criteria = session.config.task.completion_criteria;
  if (!verify::completion_criteria_active(criteria)) return;
  const auto evidence = services.snapshot_verification_evidence(session);
  if (evidence.written_files.empty()) return;
  const bool has_tests = session.workspace_root && !session.workspace_root->empty() &&
                         tools::detect_project_test_command(*session.workspace_root).has_value();
  const auto test_command = has_tests ? verify::TestCommand::Present : verify::TestCommand::Absent;
  auto level = verify::WriteLevel::Asset;
  for (const auto& path : evidence.written_files)
    level = std::max(level, verify::write_needs_verification(path, test_command, criteria.tooling_path_prefixes));
  const auto unmet = verify::check_batch_write_scope(criteria, evidence, level);
  if (!unmet) return;
  if (criteria.allow_skip_when_unavailable && evidence.unavailable_reason)
    session.pending_system_notes.push_back(fmt::format(
        "（DoD 检查）{}。验证环境已记录为不可用；请向用户说明障碍并完成可交付部分，勿反复重试验证。", *unmet));
  else
    session.pending_system_notes.push_back(fmt::format(
        "（DoD 检查）{}。请继续修复直至满足完成标准，或向用户说明具体阻塞原因（若验证环境确实不可用，请先调用 "
        "get_diagnostics / run_project_tests 以记录障碍）。",
        *unmet));
}

}  // namespace

tools::ToolContext session_tool_context(const Session& session) {
  tools::ToolContext context;
  context.config = std::make_shared<const config::AiConfig>(session.config);
  context.agent_id = session.agent_id;
  context.org_id = session.org_id;
  context.scheduled_task = session.scheduled_context.has_value();
  if (!session.session_id.empty()) context.session_id = session.session_id;
  if (!session.permission_grants.empty())
    context.session_permission_categories.emplace(session.permission_grants.begin(), session.permission_grants.end());
  context.app_state = session.ide_turn.app_state;
  context.editor_buffer = session.ide_turn.document_text;
  context.editor_buffer_path = session.ide_turn.document_path;
  return context;
}

void adopt_ide_turn_inputs(Session& session, const std::optional<nlohmann::json>& task_context,
                           const std::optional<std::string>& document_text,
                           const std::optional<std::string>& document_path) {
  IdeTurnInputs inputs{nullptr, document_text, document_path};
  if (task_context)
    if (auto state = record::from_json<chat::AppStateSnapshot>(*task_context))
      inputs.app_state = std::make_shared<const chat::AppStateSnapshot>(std::move(*state));
  session.ide_turn = std::move(inputs);
}

ToolBatchResult execute_tool_batch(Session& session, std::span<const chat::ToolCall> calls,
                                   const ToolBatchContext& context) {
  auto& services = services_of(session);
  const auto& hooks = context.hooks;
  const auto& status = hooks.status;
  std::map<std::size_t, chat::ChatMessage> messages;
  ToolBatchResult out;

  // 1-3: the turn's mark, the plan's next step, the batch label with its heartbeat.
  session.tools_ran = true;
  if (!session.plan_pending && !session.plan_carried_over &&
      std::any_of(calls.begin(), calls.end(), [](const auto& c) { return tool_has_side_effects(c.function.name); }))
    services.start_plan_step_for_batch(session);
  std::string label;
  for (const auto& call : calls) {
    if (!label.empty()) label += "、";
    label += call_short_label(call);
  }
  if (label.empty()) label = "工具";
  const auto heartbeat = services.start_tool_heartbeat(session, status, label);
  session.current_tool_batch = CurrentToolBatch{label, hooks.time()};
  // 4: the repeated-batch check. Without call signatures (the signature service answers empty)
  // calls cannot be told apart, so nothing counts as a repeat.
  std::vector<std::string> signatures;
  for (const auto& call : calls) {
    nlohmann::json args = nlohmann::json::parse(call.function.arguments, nullptr, false);
    signatures.push_back(services.tool_call_signature(call.function.name, args.is_discarded() ? nlohmann::json() : args));
  }
  if (std::none_of(signatures.begin(), signatures.end(), [](const std::string& s) { return s.empty(); }))
    detect_repeated_batch(session, calls, signatures);
  ++session.tool_batch_depth;

  // 6: prepare.
  std::vector<PreparedToolCall> prepared;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& call = calls[i];
    ++out.stats.total;
    const auto& name = call.function.name;
    if (name.empty()) {
      ++out.stats.nameless;
      continue;
    }
    nlohmann::json args;
    try {
      args = nlohmann::json::parse(call.function.arguments);
    } catch (const nlohmann::json::exception& e) {
      const std::string error = e.what();
      log::warn(kToolBatchLog, fmt::format("参数 JSON 解析失败: `{}` — {}", name, error));
      const bool email_cut = tools::normalize_legacy_tool_name(name) == "send_email" && is_truncated_json_error(error);
      auto text = email_cut ? fmt::format("参数 JSON 解析失败（正文过长，模型输出被截断）: {}\n请改用 write_file 写入完整正文，再 "
                                          "send_email 传 body_file 指向该文件。",
                                          error)
                            : fmt::format("参数解析失败: {}", error);
      auto message = tool_message(call, text);
      session.mutable_history().push_back(message);
      services.journal_unparsable_call(session, call, text);
      if (email_cut)
        session.pending_system_notes.push_back(
            "（系统提示：send_email 参数 JSON 过长被截断。请改用：1) write_file 写入 `.zelt-agent/digest.md`；2) "
            "send_email 仅传 to/subject/body_file。）");
      messages.emplace(i, std::move(message));
      continue;
    }
    PreparedToolCall p{call, services.tool_call_signature(name, args), args, is_parallel_safe(name, args), i};
    prepared.push_back(std::move(p));
  }
  // 7: journal the prepared calls as started.
  for (const auto& p : prepared) services.journal_call_started(session, p.call, p.args);

  // 8: the team coordinator rule.
  if (const auto team = services.team_delegation_required(session)) {
    std::size_t refused = 0;
    std::vector<PreparedToolCall> kept;
    for (auto& p : prepared) {
      const auto& name = p.call.function.name;
      if (services.coordinator_may_call(name)) {
        kept.push_back(std::move(p));
        continue;
      }
      ++refused;
      auto text = fmt::format(
          "__TEAM_DELEGATE_REQUIRED__ 团队「{}」的 coordinator 默认必须委派。`{}` 可以由团队成员完成，请先调用 `delegate` "
          "派给合适角色；只有协调/只读上下文工具能直接调用。若用户明确要求你亲自做，请让用户说「你亲自做 / 不要委派」。",
          team->name, name);
      log::warn("ai.team", fmt::format("coordinator 直接调用 {} 已拦截（团队 {}），要求改为 delegate", name, team->name));
      services.journal_tool_outcome(session, p.call.id, name, p.args, text, "error");
      auto message = tool_message(p.call, std::move(text));
      session.mutable_history().push_back(message);
      messages.emplace(p.index, std::move(message));
    }
    if (refused > 0) log::info("ai.team", fmt::format("团队 coordinator 默认委派：本轮拦截 {} 个直接执行调用", refused));
    prepared = std::move(kept);
  }

  // 9-10: the batch filter, then the recent-call history of the kept calls. A call without a
  // signature is not filtered (see step 4).
  {
    BatchFilterScope scope;
    std::vector<PreparedToolCall> kept;
    for (auto& p : prepared) {
      if (!p.signature.empty()) {
        if (auto refusal = filter_batch_call(session, scope, p)) {
          messages.emplace(p.index, std::move(*refusal));
          ++out.stats.filtered;
          continue;
        }
      }
      kept.push_back(std::move(p));
    }
    prepared = std::move(kept);
    for (const auto& p : prepared)
      if (!p.signature.empty()) record_call_signature(session, p.call.function.name, p.args, p.signature);
  }
  out.stats.run = prepared.size();

  // 11: split.
  std::vector<const PreparedToolCall*> reads, others;
  for (const auto& p : prepared) (p.parallel_safe ? reads : others).push_back(&p);

  const auto soft = at_least_one(session.config.task.tool_soft_timeout_secs);
  const auto hard = at_least_one(session.config.task.tool_hard_timeout_secs);
  const auto bundle = ToolCallBundle{session_tool_context(session), tools::current_tenant(), context.turn_context,
                                     tools::current_ide_route(), governor::in_background_task(),
                                     tasks::current_ledger()};

  // 12: the parallel-safe calls.
  if (!reads.empty()) {
    const bool ide = tools::has_ide_tool_executor();
    std::vector<std::string> labels;
    std::vector<ReadCall> read_calls;
    bool io = false;
    for (const auto* p : reads) {
      labels.push_back(services.describe_tool_call_brief(p->call.function.name, p->args));
      read_calls.push_back(ReadCall{p->call.function.name, p->args});
      const auto n = tools::normalize_legacy_tool_name(p->call.function.name);
      if (n == "mcp_status" || n == "mcp_call" || tools::tool_risk_level(p->call.function.name) == 2) io = true;
    }
    std::string joined;
    for (const auto& l : labels) joined += (joined.empty() ? "" : " · ") + l;
    const auto id = ide ? "common-core-loop-reading" : io ? "common-core-loop-parallel-io" : "common-core-loop-parallel-read";
    emit_session_notice(session, status, id, {{"labels", joined}});
    // The pre hooks, one at a time on this thread, before any of the reads starts.
    if (pre_hook_set(session))
      for (const auto* p : reads) services.run_tool_hook(session, "pre", p->call.function.name, compact(p->args), std::nullopt);
    auto outcome = run_read_tools_parallel(std::move(read_calls), !ide, hard, soft, labels, hooks, bundle);
    if (outcome.stopped_by_user) emit_session_notice(session, status, "common-core-loop-abort-wait", {});
    for (std::size_t k = 0; k < reads.size(); ++k) {
      auto& r = outcome.results[k];
      if (r.timed_out) emit_session_notice(session, status, "common-core-loop-tool-timeout", {{"tool", labels[k]}});
      messages.emplace(reads[k]->index, process_tool_results(session, reads[k]->call, std::move(r.result), status));
    }
  }

  // 13: the others, one at a time.
  std::vector<std::string> completed_writes;
  std::string last_write_tool;
  for (const auto* p : others) {
    const auto& name = p->call.function.name;
    if (tool_has_side_effects(name)) {
      if (auto blocked = plan_mode_block(session, name)) {
        messages.emplace(p->index, process_tool_results(session, p->call,
                                                        std::unexpected(provider::ApiError::other(std::move(*blocked))),
                                                        status));
        continue;
      }
    }
    // Writes stay inside the permission set's allowed folders; a refused call never runs.
    if (const auto target = verify::tool_call_target_path(name, p->args)) {
      if (auto refused = verify::write_prefix_refusal(*target, session.config.permissions.allowed_write_prefixes)) {
        log::warn("ai.permission", *refused);
        messages.emplace(p->index, process_tool_results(session, p->call,
                                                        std::unexpected(provider::ApiError::other(std::move(*refused))),
                                                        status));
        continue;
      }
    }
    const auto brief = services.describe_tool_call_brief(name, p->args);
    emit_session_notice(session, status, "common-core-loop-running-tool", {{"label", brief}});
    const auto summary = verify::summarize_tool_call(name, p->args);
    log::info(kToolBatchLog, fmt::format("自动执行: `{}` · 风险: {} · {}", name, verify::risk_word(summary.risk), summary.text));
    if (pre_hook_set(session)) services.run_tool_hook(session, "pre", name, compact(p->args), std::nullopt);
    std::shared_ptr<std::atomic<bool>> soft_done;
    if (!tools::needs_write_watchdog(name)) soft_done = start_soft_write_watchdog(status, name, soft);
    auto routed = route_write_call(name, p->args, hard, soft, hooks, bundle);
    for (auto& action : routed.ide_actions) session.app_actions.push_back(std::move(action));
    if (soft_done) soft_done->store(true);
    if (routed.result && !result_reports_failure(name, *routed.result)) {
      completed_writes.push_back(brief);
      last_write_tool = name;
      if (tools::counts_as_external_action(name, p->args)) ++session.completed_external_actions;
    }
    const bool succeeded = routed.result && !result_reports_failure(name, *routed.result);
    messages.emplace(p->index, process_tool_results(session, p->call, std::move(routed.result), status));
    // 13.10: after a successful sequential call a read of the same thing is no repeat.
    if (succeeded) forget_reads_after_write(session);
  }

  // 14: close the batch.
  const auto depth_before = session.tool_batch_depth;
  if (session.tool_batch_depth > 0) --session.tool_batch_depth;
  session.current_tool_batch.reset();
  // 15: the completion-criteria follow-up of the outermost batch.
  if (depth_before <= 1) note_unmet_completion_criteria(session, services);
  // 16: what the batch left for after it (notes, screenshots, deferred texts, the resumption).
  run_post_batch_injections(session);

  // 17: the task board.
  if (out.stats.run > 0) {
    if (!completed_writes.empty()) {
      std::string joined;
      for (const auto& w : completed_writes) joined += (joined.empty() ? "" : "；") + w;
      services.update_task_board_from_tool(session, joined, last_write_tool);
    } else if (session.execution_plan && others.empty()) {
      services.update_task_board_from_tool(session, std::nullopt, std::nullopt);
    }
  }
  for (auto& [index, message] : messages) out.tool_messages.push_back(std::move(message));
  return out;
}

}  // namespace zelt::session
