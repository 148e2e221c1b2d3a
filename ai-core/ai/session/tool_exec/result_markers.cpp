#include "ai/session/tool_exec/result_markers.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "ai/config/config_queries.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/session/delegation/advisory.hpp"
#include "ai/session/delegation/reports.hpp"
#include "ai/session/delegation/workflow_nodes.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tool_catalog/execute/checkpoint_tool.hpp"
#include "ai/tool_catalog/execute/delegation_marker.hpp"
#include "ai/tool_catalog/execute/workflow_run_marker.hpp"
#include "ai/tool_catalog/execute/session_marker_tools.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kImageMarker = "__ATTACH_IMAGE__\n";
constexpr std::string_view kTaskBoardMarker = "__TASK_BOARD__\n";
constexpr std::string_view kExecutionPlanMarker = "__EXECUTION_PLAN__\n";
constexpr std::string_view kDelegationControlMarker = "__DELEGATION_CONTROL__\n";

struct Producers {
  ResultMarker marker;
  std::initializer_list<std::string_view> names;
};

// Each marker is honoured only from the tools that produce it.
const Producers kProducers[] = {
    {ResultMarker::AttachImage, {"read_image_file", "capture_screen", "browser_screenshot"}},
    {ResultMarker::AskUser, {"ask_user"}},
    {ResultMarker::TaskBoard, {"update_workflow"}},
    {ResultMarker::Checkpoint, {"checkpoint"}},
    {ResultMarker::ExecutionPlan, {"update_workflow"}},
    {ResultMarker::Delegation, {"delegate_to_agent"}},
    {ResultMarker::DelegationBatch, {"delegate_to_agent", "run_workflow"}},
    {ResultMarker::DelegationControl, {"control_delegation"}},
};

// The text after `marker` when `text` starts with it and the tool produces it.
std::optional<std::string_view> marked_rest(std::string_view text, std::string_view prefix, ResultMarker marker,
                                            std::string_view dispatch_name) {
  if (!text.starts_with(prefix) || !marker_produced_by(marker, dispatch_name)) return std::nullopt;
  return text.substr(prefix.size());
}

void show_user(Session& session, std::string text) {
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, std::move(text)));
}

bool can_see_images(const Session& session) {
  if (const auto* profile = config::active_api_profile(session.config); profile && provider::model_supports_vision(*profile))
    return true;
  return provider::is_vision_model(session.config.model);
}

bool json_bool(const nlohmann::json& args, std::string_view key, bool fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string non_blank_id(const nlohmann::json& args) {
  auto id = tools::optional_str_arg(args, "id").value_or(std::string());
  return base::is_unicode_blank(id) ? std::string() : std::string(base::trim_unicode_space(id));
}

std::expected<std::string, std::string> run_checkpoint_action(Session& session, std::string_view action,
                                                              const nlohmann::json& args) {
  auto& services = services_of(session);
  const auto root = config::resolve_workspace_root(session.config);
  const auto label = tools::optional_str_arg(args, "label").value_or(std::string());
  const auto notes = tools::optional_str_arg(args, "notes").value_or(std::string());
  if (action == "list") {
    // Without a project the checkpoints made without one are listed.
    auto list = services.list_checkpoint_records(session, root);
    if (!list) return std::unexpected(std::move(list.error()));
    if (list->empty()) return std::string("暂无检查点。");
    std::string text = "检查点（最新在前）：\n";
    for (std::size_t i = 0; i < list->size() && i < 20; ++i) {
      const auto& c = (*list)[i];
      text += fmt::format("- {} · {} · {} · {}\n", c.id, c.kind, c.label, c.created_at);
    }
    text += "restore 需确认；cleanup 默认只列清单（dry_run=true）。\n";
    return text;
  }
  if (action == "create") {
    auto made = services.create_checkpoint(session, "Manual", label, notes);
    if (!made) return std::unexpected(std::move(made.error()));
    return fmt::format("✅ 检查点已创建：{}（id={}）\n对话/摘要只存 app data；文件快照 mode={}。", made->label, made->id,
                       made->snapshot_mode);
  }
  if (action == "preview") {
    if (!root) return std::unexpected(std::string("没有项目根，无法预览文件检查点"));
    const auto id = non_blank_id(args);
    if (id.empty()) return std::unexpected(std::string("preview 缺少 id"));
    return services.preview_checkpoint(session, *root, id);
  }
  if (action == "restore") {
    if (!root) return std::unexpected(std::string("没有项目根，无法恢复文件检查点"));
    const auto id = non_blank_id(args);
    if (id.empty()) return std::unexpected(std::string("restore 缺少 id"));
    auto record = services.load_checkpoint_meta(session, *root, id);
    if (!record) return std::unexpected(std::move(record.error()));
    if (record->conversation_id != session.conversation_id)
      return std::unexpected(fmt::format("检查点属于话题 {}，当前话题是 {}；P0-1c 暂不支持跨话题恢复",
                                         record->conversation_id, session.conversation_id));
    // A restore leaves a safety checkpoint first, so that it can itself be undone.
    auto safety = services.create_checkpoint(session, "PreDestructive", "回滚前安全检查点",
                                             fmt::format("restore target {}", id));
    if (!safety) return std::unexpected(std::move(safety.error()));
    std::string files = "文件快照未启用，跳过文件恢复";
    if (record->snapshot_mode == "git_tree") {
      auto restored = services.restore_checkpoint_files(session, *root, *record, json_bool(args, "force", false));
      if (!restored) return std::unexpected(std::move(restored.error()));
      files = std::move(*restored);
    }
    auto rolled = services.rollback_conversation_to_checkpoint(session, *record);
    if (!rolled) return std::unexpected(std::move(rolled.error()));
    services.persist_conversation(session);
    return fmt::format("{}\n{}\n安全检查点 id={}", files, *rolled, safety->id);
  }
  if (action == "cleanup") {
    // Without a project the checkpoints made without one are cleaned.
    return services.cleanup_checkpoints(session, root, tools::optional_count_arg(args, "keep").value_or(20),
                                        tools::optional_count_arg(args, "max_age_days").value_or(30),
                                        json_bool(args, "include_manual", false), json_bool(args, "dry_run", true));
  }
  return std::unexpected(fmt::format("未知 checkpoint action: {}", action));
}

std::string_view refusal_reason(std::string_view answer) { return answer.substr(kDelegationDenied.size()); }

}  // namespace

std::vector<std::string> split_marker_lines(std::string_view text, std::size_t count) {
  std::vector<std::string> parts(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto end = i + 1 == count ? std::string_view::npos : text.find('\n');
    parts[i] = std::string(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

std::string marker_dispatch_name(std::string_view tool_name, const nlohmann::json& arguments) {
  const auto canonical = tools::canonicalize_tool_call(tool_name, arguments);
  return tools::dispatch_tool_name(canonical.name, canonical.arguments);
}

bool marker_produced_by(ResultMarker marker, std::string_view dispatch_name) {
  for (const auto& row : kProducers)
    if (row.marker == marker) return std::ranges::find(row.names, dispatch_name) != row.names.end();
  return false;
}

AskUserRendering render_ask_user(bool english, bool asked, const tools::AskUser& request) {
  AskUserRendering rendering;
  if (asked) {
    rendering.refusal =
        english ? std::string("(You already asked once this turn — at most one question per turn. Proceed with the "
                              "assumed_default you declared.)")
                : std::string("（本回合已经问过一次了 —— 一个回合最多问一次，别把提问当常规手段。按你之前声明的 "
                              "assumed_default 继续做。）");
    return rendering;
  }
  std::string options;
  if (!request.options.empty()) {
    options = "\n可选：";
    for (std::size_t i = 0; i < request.options.size(); ++i) options += (i ? " / " : "") + request.options[i];
  }
  if (english) {
    rendering.ui_text = fmt::format("❓ **The AI needs to confirm something**: {}{}\n(If you don't answer, it will "
                                    "proceed with \"{}\".)",
                                    request.question, options, request.assumed_default);
    rendering.model_text = fmt::format("The question is now shown to the user: {}\n**Do not stop and wait** — proceed "
                                       "with the default you declared ({}); if the user answers, theirs wins.",
                                       request.question, request.assumed_default);
  } else {
    rendering.ui_text = fmt::format("❓ **AI 想确认一件事**：{}{}\n（你不回它也会按「{}」继续。）", request.question,
                                    options, request.assumed_default);
    rendering.model_text = fmt::format("问题已展示给用户：{}\n**不要停下来等** —— 按你声明的默认做法继续做（{}）；用户回答了会以他的为准。",
                                       request.question, request.assumed_default);
  }
  return rendering;
}

std::string delegation_refusal_text(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kExact[] = {
      {"agent_busy", "⚠ 委派未启动：目标 Agent 本批已有委派在跑（等它跑完再来）。"},
      {"spawn_paused", "⚠ 委派未启动：子 Agent 派生被暂停（设置里的开关）。"},
      {"task_already_completed",
       "✅ 该任务已在本回合由该 Agent 完成，结果已在上下文中。请直接使用已有结果，**不要重复委派或重复执行**。"},
      {"task_paused",
       "⚠ 委派未启动：**同一任务**已因预算暂停，现场还在。请用 delegate(action=control, sub_action=resume) "
       "续跑；不要从头重派（会重做已落盘的工作）。"},
      {"self_delegation",
       "⚠ 委派未启动：不能把任务派回当前 coordinator 自己（会同会话绕圈）。请派给团队里的其他角色；跨团队请用 "
       "`team/role`。"},
      {"user_denied",
       "🚫 委派已关闭：用户此前选择了「独立执行」（本会话 × 本项目内不再委派）。\n请独立完成这条工作线，勿再请求委派授权；"
       "用户说「允许委派」后才会恢复。"},
      {"max_spawn_depth", "⚠ 委派未启动：已达最大委派深度。"},
      {"task_already_active", "⚠ 委派未启动：**同一任务**已由该 Agent 在执行中。请等待它的结果，不要重复派发。"},
      {"auth_pending",
       "⏳ 委派**尚未开始**：正在**等待用户授权**，这不是失败也不是拒绝 —— 回复用户时请把下面这段原样转述给他：\n"
       "📣 需要你的授权才能委派给子 Agent。\n· 允许：回复「允许委派」/ `/delegate allow`，或直接说「让 developer "
       "去做」\n· 拒绝：回复「独立执行」/「禁止委派」或 `/delegate deny`\n拒绝后将由当前 Agent "
       "独立完成；换项目或你再次允许后才会再询问。"},
  };
  for (const auto& [name, text] : kExact)
    if (code == name) return std::string(text);
  if (code.starts_with("brief_invalid:"))
    return fmt::format("⚠ 委派未启动：指定的工作项 brief 无效 —— {}", code.substr(14));
  if (code.starts_with("target_invalid:"))
    return fmt::format("⚠ 委派未启动：委派目标无效 —— {}。请改用当前团队的角色，或使用 program 中已登记的子团队 `team/role`。",
                       code.substr(15));
  return fmt::format("⚠ 委派未启动（{}）。", code);
}

std::optional<DelegationBatch> parse_delegation_batch(std::string_view text) {
  if (text.size() <= 20 || !text.starts_with(tools::kDelegationBatchMarker)) return std::nullopt;
  const auto rest = text.substr(tools::kDelegationBatchMarker.size());
  DelegationBatch batch;
  std::string_view items = rest;
  if (const auto at = rest.find(tools::kWorkflowRunSeparator); at != std::string_view::npos) {
    items = rest.substr(0, at);
    const auto run = base::trim_unicode_space(rest.substr(at + tools::kWorkflowRunSeparator.size()));
    if (!run.empty()) batch.run_id = std::string(run);
  }
  const auto value = nlohmann::json::parse(base::trim_unicode_space(items), nullptr, false);
  if (!value.is_array()) return std::nullopt;
  batch.items.assign(value.begin(), value.end());
  return batch;
}

std::string apply_image_marker(Session& session, std::string_view dispatch_name, std::string text) {
  const auto rest = marked_rest(text, kImageMarker, ResultMarker::AttachImage, dispatch_name);
  if (!rest) return text;
  const auto newline = rest->find('\n');
  auto line = rest->substr(0, newline);
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::string path(base::trim_unicode_space(line));
  const std::string description(newline == std::string_view::npos ? std::string_view() : rest->substr(newline + 1));
  if (can_see_images(session) && !path.empty()) {
    ToolScreenshot shot{path, nlohmann::json::object()};
    if (!description.empty()) shot.description["text"] = description;
    session.post_batch.pending_screenshots.push_back(std::move(shot));
    return fmt::format("✅ 已截取/确认图片 `{}`（将在本批次结束后作为视觉附件注入）。\n{}\n💡 视口坐标原点在左上角；下一步可用 "
                       "browser(action=act, sub_action=click_xy, x=…, y=…)。",
                       path, description);
  }
  if (!description.empty()) return fmt::format("{}\n{}", path, description);
  return std::string(*rest);
}

std::string apply_ask_user_marker(Session& session, std::string_view dispatch_name, std::string text) {
  const auto rest = marked_rest(text, tools::kAskUserMarker, ResultMarker::AskUser, dispatch_name);
  if (!rest) return text;
  const auto request = tools::ask_user_from_json(*rest);
  if (!request) return text;
  auto& state = session.result_markers;
  const bool asked = state.question_turn && *state.question_turn == session.turn_id;
  auto rendering = render_ask_user(session.in_english(), asked, *request);
  if (rendering.refusal) return std::move(*rendering.refusal);
  state.question_turn = session.turn_id;
  show_user(session, std::move(rendering.ui_text));
  state.open_question = request->question;
  log::info("ai.session", fmt::format("ask_user：{}（默认做法：{}）", base::prefix_chars(request->question, 60),
                                      base::prefix_chars(request->assumed_default, 60)));
  return std::move(rendering.model_text);
}

std::string apply_task_board_marker(Session& session, std::string_view dispatch_name, std::string text) {
  const auto rest = marked_rest(text, kTaskBoardMarker, ResultMarker::TaskBoard, dispatch_name);
  if (!rest) return text;
  auto& services = services_of(session);
  const auto parts = split_marker_lines(*rest, 6);
  std::array<std::string, 6> fields;
  std::ranges::copy(parts, fields.begin());
  auto answer = services.apply_task_board_update(session, fields);
  if (!answer) return std::move(answer.error());
  const auto& action = fields[0];
  if (action == "fail" || action == "block" || action == "create" || action == "add_subtask") {
    const auto subject = base::trim_unicode_space(fields[2]);
    services.write_memory_note(session, "workflow",
                               subject.empty() ? fmt::format("任务{}", action) : fmt::format("任务{}：{}", action, subject),
                               fields[4]);
  }
  if (*answer) show_user(session, std::move(**answer));
  services.sync_workflow_state(session);
  return text;
}

std::string apply_checkpoint_marker(Session& session, std::string_view dispatch_name, std::string text) {
  const auto rest = marked_rest(text, tools::kCheckpointMarker, ResultMarker::Checkpoint, dispatch_name);
  if (!rest) return text;
  const auto newline = rest->find('\n');
  const std::string action(base::trim_unicode_space(rest->substr(0, newline)));
  nlohmann::json args = nlohmann::json::object();
  if (newline != std::string_view::npos) {
    auto parsed = nlohmann::json::parse(rest->substr(newline + 1), nullptr, false);
    if (parsed.is_object()) args = std::move(parsed);
  }
  auto answer = run_checkpoint_action(session, action, args);
  if (!answer) return fmt::format("❌ 检查点失败: {}", answer.error());
  return std::move(*answer);
}

std::string apply_execution_plan_marker(Session& session, std::string_view dispatch_name, std::string text) {
  const auto rest = marked_rest(text, kExecutionPlanMarker, ResultMarker::ExecutionPlan, dispatch_name);
  if (!rest) return text;
  auto& services = services_of(session);
  const std::string body(*rest);
  auto answer = services.apply_execution_plan_update(session, body);
  if (!answer) return std::move(answer.error());
  const auto lines = split_marker_lines(body, 3);
  if (lines[0] == "create" || lines[0] == "revise") {
    const auto subject = base::trim_unicode_space(lines[1]);
    services.write_memory_note(
        session, "decision", subject.empty() ? fmt::format("执行计划{}", lines[0]) : fmt::format("执行计划{}：{}", lines[0], subject),
        base::prefix_chars(body, 500));
  }
  // The plan tool's reply replaces the marker: kept, the marker would read as an accepted plan
  // even where the action was refused.
  return std::move(*answer);
}

std::string apply_delegation_marker(Session& session, std::string_view dispatch_name, std::string_view call_id,
                                    std::string text, bool& delegated) {
  if (!marked_rest(text, tools::kDelegationMarker, ResultMarker::Delegation, dispatch_name)) return text;
  const auto request = tools::parse_delegation_marker(text);
  if (!request) return text;
  auto& services = services_of(session);
  const auto answer = services.register_delegation(session, *request, call_id);
  if (answer.starts_with(kDelegationDenied)) return delegation_refusal_text(refusal_reason(answer));
  log::info("ai.delegation", fmt::format("自动委派给 {}: {}", answer, request->task));
  show_user(session, fmt::format("⏳ 已委派给 {}，等待执行…", answer));
  delegated = true;
  std::string reply = services.delegation_acceptance_text(session, answer, request->task);
  if (auto advice = delegation::delegation_budget_advisory(session, request->task, request->budget))
    reply += "\n\n" + *advice;
  return reply;
}

std::string apply_delegation_batch_marker(Session& session, std::string_view dispatch_name, std::string_view call_id,
                                          std::string text) {
  if (!marker_produced_by(ResultMarker::DelegationBatch, dispatch_name)) return text;
  auto batch = parse_delegation_batch(text);
  if (!batch) return text;
  auto& services = services_of(session);
  auto& dag = session.active_workflow_dag;
  if (batch->run_id) {
    // The session that starts (or continues) a run holds its graph, so that the ends of the nodes'
    // delegations record their results, start the nodes that become ready and save the run.
    if (auto loaded = services.load_workflow_run(session, dag ? dag->id : std::string(), *batch->run_id)) {
      dag = std::move(*loaded);
      dag->run_id = *batch->run_id;
    } else if (dag) {
      dag->run_id = *batch->run_id;
    } else {
      log::warn("ai.workflow", loaded.error());
    }
    services.sync_workflow_state(session);
  }
  std::uint64_t registered = 0, deferred = 0, skipped = 0;
  const auto total = batch->items.size();
  for (const auto& item : batch->items) {
    auto agent = tools::optional_str_arg(item, "agent_id");
    auto task = tools::optional_str_arg(item, "task");
    if (!agent || agent->empty() || !task || task->empty()) continue;
    tools::DelegationRequest request{*agent, *task, tools::optional_str_arg(item, "output_schema"),
                                     tools::optional_str_arg(item, "work_item_id"), {}};
    if (request.output_schema && request.output_schema->empty()) request.output_schema.reset();
    if (auto budget = item.find("budget"); budget != item.end()) request.budget = tools::parse_delegation_limits(&*budget);
    const auto answer = services.register_delegation(session, request, call_id);
    if (answer.starts_with(kDelegationDenied)) {
      const auto reason = refusal_reason(answer);
      if (reason == "agent_busy")
        ++deferred;
      else if (reason == "task_paused" || reason == "task_already_active" || reason == "task_already_completed")
        ++skipped;
      continue;
    }
    ++registered;
    delegation::mark_workflow_node_running(session, *task);
  }
  if (deferred != 0 || skipped != 0)
    return fmt::format("✅ 已批量注册 {}/{} 项委派；另有 {} 项因该 Agent 已有在跑的委派而**延后**（未派发），{} "
                       "项因**同一任务已完成/暂停/在跑**而跳过。延后的节点保持就绪，等前一路收尾后重新调用 run_workflow "
                       "即可派发。",
                       registered, total, deferred, skipped);
  return fmt::format("✅ 已批量注册 {}/{} 项委派", registered, total);
}

std::string apply_delegation_control_marker(Session& session, std::string_view dispatch_name, std::string text) {
  const auto body = marked_rest(text, kDelegationControlMarker, ResultMarker::DelegationControl, dispatch_name);
  if (!body) return text;
  const auto parts = split_marker_lines(*body, 4);
  return services_of(session).handle_delegation_control(session, parts[0], parts[1], parts[2]);
}

std::string apply_delegation_markers(Session& session, std::string_view dispatch_name, std::string_view call_id,
                                     std::string text, bool& delegated) {
  text = apply_delegation_marker(session, dispatch_name, call_id, std::move(text), delegated);
  text = apply_delegation_batch_marker(session, dispatch_name, call_id, std::move(text));
  return apply_delegation_control_marker(session, dispatch_name, std::move(text));
}

std::string apply_session_result_markers(Session& session, std::string_view dispatch_name, std::string text) {
  text = apply_ask_user_marker(session, dispatch_name, std::move(text));
  text = apply_task_board_marker(session, dispatch_name, std::move(text));
  text = apply_checkpoint_marker(session, dispatch_name, std::move(text));
  return apply_execution_plan_marker(session, dispatch_name, std::move(text));
}

// ---- Built-in services of the result markers ----

std::string SessionServices::delegation_acceptance_text(Session& session, std::string_view agent,
                                                        std::string_view task) {
  return delegation::delegated_notice(session.in_english(), agent, task);
}

// The built-in checkpoint services are in checkpoint_session.cpp.

}  // namespace zelt::session
