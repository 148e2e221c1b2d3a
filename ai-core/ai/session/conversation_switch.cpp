#include "ai/session/conversation_switch.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/session/session.hpp"
#include "base/ascii_name.hpp"
#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/busy_steering.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/task_notices.hpp"
#include "ai/session/work_session.hpp"
#include "base/atomic_write.hpp"
#include "base/debug_text.hpp"
#include "base/record/debug_form.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::session {
namespace {

constexpr std::string_view kConversationSwitchLog = "ai.session";
constexpr std::size_t kMaxTopicIdBytes = 128;
constexpr std::size_t kSummaryChars = 600;
constexpr std::size_t kReportChars = 300;

std::string_view trimmed(std::string_view text) {
  return base::is_valid_utf8(text) ? base::trim_unicode_space(text) : text;
}

conversation::ConversationMeta* find_listed(Session& session, std::string_view id) {
  for (auto& m : session.conversations)
    if (m.id == id) return &m;
  return nullptr;
}

void upsert_listed(Session& session, const conversation::ConversationMeta& meta) {
  if (auto* listed = find_listed(session, meta.id)) *listed = meta;
  else session.conversations.push_back(meta);
}

std::string project_root_text(const Session& session) {
  return session.config.project_root.value_or(std::string());
}

std::optional<std::string_view> project_root_view(const Session& session) {
  if (!session.config.project_root) return std::nullopt;
  return std::optional<std::string_view>(*session.config.project_root);
}

void apply_scheduled_title(Session& session, conversation::ConversationMeta& meta) {
  if (auto name = services_of(session).scheduled_task_name(session)) meta.title = "[定时任务] " + *name;
}

// The pending calls and their lookup tables, the parked batch, the running delegations and the
// delegation flags of the topic being left.
void clear_turn_working_state(Session& session) {
  session.pending_tool_calls.clear();
  session.decided_call_ids.clear();
  session.stashed_batch = StashedBatch{};
  session.running_members->clear();
  session.delegation_results_ready = false;
  session.delegation_any_failed = false;
}

void clear_plan(Session& session) {
  session.execution_plan.reset();
  session.task_contract.reset();
  session.plan_approved = false;
  session.plan_pending = false;
  session.plan_mode = false;
  session.plan_carried_over = false;
  session.has_plan_record = false;
}

// The one-shot task anchor in the project's `.zelt-agent` folder; errors are ignored.
void write_active_task_file(const Session& session, std::string_view new_id, std::string_view old_id,
                            std::string_view old_title, std::string_view note) {
  if (!session.config.project_root) return;
  std::error_code ec;
  const std::filesystem::path root(*session.config.project_root);
  if (!std::filesystem::is_directory(root, ec)) return;
  const std::filesystem::path folder = root / ".zelt-agent";
  std::filesystem::create_directories(folder, ec);
  if (ec) return;
  const auto now = std::chrono::system_clock::now();
  const std::string text =
      fmt::format("<!-- zelt-agent:active-task v1 conversation={} created_at={} -->\n"
                  "# 任务锚点（{} 切换话题时写入；一次性，注入后删除）\n\n话题「{}」（id={}）\n\n{}\n",
                  new_id, base::unix_secs_at(now), base::local_time_text(now, "%Y-%m-%d %H:%M"), old_title,
                  old_id, note);
  (void)base::atomic_write_str(folder / "active_task.md", text);
}

const chat::ChatMessage* last_assistant(const History& history) {
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if (it->role == "assistant") return &*it;
  return nullptr;
}

bool parent_shows_report(const conversation::ConversationSnapshot& parent, std::string_view marker) {
  return std::any_of(parent.ui_messages.begin(), parent.ui_messages.end(),
                     [&](const chat::UiMessage& m) { return m.text.find(marker) != std::string::npos; });
}

}  // namespace

bool is_valid_topic_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxTopicIdBytes) return false;
  return std::all_of(id.begin(), id.end(), base::is_ascii_name_char);
}

std::string invalid_topic_id_text(std::string_view id) {
  return fmt::format("非法话题 id「{}」（仅允许字母/数字/-/_，长度 1–128）", id);
}

Result<void> open_conversation_by_id(Session& session, std::string_view id, const std::optional<std::string>& title) {
  if (!is_valid_topic_id(id)) return std::unexpected(Error(invalid_topic_id_text(id)));
  if (find_listed(session, id)) return switch_conversation(session, id, true);
  if (conversation::load_conversation_snapshot(id)) return switch_conversation(session, id, true);
  auto meta = conversation::new_conversation_meta(session.agent_id, project_root_view(session),
                                                  title ? std::optional<std::string_view>(*title) : std::nullopt);
  meta.id = std::string(id);
  apply_scheduled_title(session, meta);
  begin_new_topic(session, std::move(meta));
  return {};
}

Result<void> switch_conversation(Session& session, std::string_view id, bool report) {
  if (id == session.conversation_id) return {};
  SessionServices& services = services_of(session);
  services.finish_tool_batch(session);
  if (report) report_to_parent_conversation(session);
  persist_conversation(session);
  if (session.remote_binding && session.remote_binding->runtime)
    publish_active_conversation(*session.remote_binding->runtime, session.agent_id, id);

  // What a failed load puts back.
  std::string kept_id = session.conversation_id;
  ConversationBuffers kept_conversation = std::exchange(session.conversation, new_conversation_buffers());
  std::vector<conversation::DelegationRecord> kept_delegations = std::exchange(session.delegations, {});
  std::optional<std::string> kept_org = session.org_id;

  const bool adopted = services.adopt_conversation(session, id) && session.conversation_id == id;
  if (!adopted) {
    if (find_listed(session, id)) {
      session.conversation = new_conversation_buffers();
      session.conversation_id = std::string(id);
      session.org_id.reset();
      session.team_id.reset();
      session.current_org.reset();
      restore_work_session(session, WorkSessionState{});
      services.load_paused_delegations(session, id);
      session.delegations.clear();
    } else {
      session.conversation_id = std::move(kept_id);
      session.conversation = std::move(kept_conversation);
      session.delegations = std::move(kept_delegations);
      session.org_id = std::move(kept_org);
      return std::unexpected(Error(fmt::format("加载话题 {} 失败，已回退到当前话题", id)));
    }
  }

  clear_turn_working_state(session);
  services.clear_unfinished_turn(session);
  services.bind_task_board(session, session.conversation_id);
  if (session.remote_binding && !session.remote_binding->active_session_file_off)
    write_active_session(false, session.agent_id, session.conversation_id);
  services.notice_unfinished_turn(session);
  return {};
}

void start_new_conversation(Session& session, const std::optional<std::string>& title) {
  auto meta = conversation::new_conversation_meta(session.agent_id, project_root_view(session),
                                                  title ? std::optional<std::string_view>(*title) : std::nullopt);
  meta.id = services_of(session).new_conversation_id();
  apply_scheduled_title(session, meta);
  begin_new_topic(session, std::move(meta));
}

std::string build_handover_note(const Session& session, std::string_view old_title) {
  std::string note = fmt::format("📋 从上一话题「{}」续接（用户切换话题）。上一话题 id={}，细节可用 search_conversations 查询。\n",
                                 old_title, session.conversation_id);
  const std::string_view summary = base::prefix_chars(session.conversation.rolling_summary, kSummaryChars);
  if (!trimmed(summary).empty()) note += fmt::format("- 任务概要（滚动摘要）：{}\n", summary);
  if (const std::string board = render_task_board_notice(session); !trimmed(board).empty())
    note += fmt::format("- {}\n", board);
  if (const std::string plan = render_plan_notice(session); !trimmed(plan).empty())
    note += fmt::format("- 未完成计划：{}\n", plan);
  note += "- ⚠️ 以上是上一话题的**历史上下文**：除非用户当前消息明确要求继续该任务，不要自动执行，先响应用户当前要求。\n";
  return note;
}

void begin_new_topic(Session& session, conversation::ConversationMeta meta) {
  SessionServices& services = services_of(session);
  const std::string old_id = session.conversation_id;
  std::string old_title;
  std::optional<std::string> note;
  if (!old_id.empty() && session.conversation.turn_count > 0) {
    bool same_project = true;
    if (const auto* listed = find_listed(session, old_id)) {
      old_title = trimmed(listed->title).empty() ? old_id : listed->title;
      const std::string current = project_root_text(session);
      if (listed->project_root != current) {
        same_project = false;
        log::info(kConversationSwitchLog, fmt::format("跳过跨项目话题续接：旧 project={} 当前 project={}",
                                       base::debug_quoted(listed->project_root), base::debug_quoted(current)));
      }
    } else {
      old_title = old_id;
    }
    if (same_project) note = build_handover_note(session, old_title);
  }

  if (session.remote_binding) {
    if (session.remote_binding->runtime)
      publish_active_conversation(*session.remote_binding->runtime, session.agent_id, meta.id);
    write_active_session(session.remote_binding->active_session_file_off, session.agent_id, meta.id);
  }

  services.finish_tool_batch(session);
  report_to_parent_conversation(session);
  if (session.conversation.turn_count > 0) persist_conversation(session);

  upsert_listed(session, meta);
  conversation::merge_save({meta});
  conversation::ConversationSnapshot empty;
  empty.meta = meta;
  (void)conversation::save_conversation_snapshot(empty);

  // What the user queued belongs to the topic being left. A session's first topic leaves none:
  // what waits in the inbox then came from an earlier process and is kept for this turn.
  if (!old_id.empty()) clear_message_queue(session);
  session.steering_queue.clear();
  session.steering_mirrored.clear();
  session.conversation = new_conversation_buffers();
  session.conversation_id = meta.id;
  // A session's first topic keeps the organisation it was bound to at start (`--org`); a later
  // topic starts unbound.
  if (!old_id.empty()) session.org_id.reset();
  session.team_id.reset();
  session.current_org.reset();
  services.clear_unfinished_turn(session);
  services.clear_paused_delegations(session);

  if (note) {
    session.conversation.parent_conversation = ParentConversation{old_id, old_title};
    write_active_task_file(session, meta.id, old_id, old_title, *note);
    session.mutable_history().push_back(chat::text_message("user", *note));
  }

  clear_turn_working_state(session);
  session.delegations.clear();
  clear_plan(session);
  session.active_workflow_dag.reset();
  services.reset_turn_tail_positions(session);

  services.remove_board_tasks(session, meta.id);
  services.bind_task_board(session, meta.id);
  restore_work_session(session, WorkSessionState{});
}

conversation::ConversationSnapshot build_conversation_snapshot(const Session& session,
                                                               const conversation::ConversationMeta& meta) {
  conversation::ConversationSnapshot snapshot;
  snapshot.meta = meta;
  snapshot.api_messages = session.history();
  snapshot.ui_messages = session.ui_messages();
  snapshot.rolling_summary = session.conversation.rolling_summary;
  snapshot.decision_log = session.conversation.decision_log;
  snapshot.summary_chunks = session.conversation.summary_chunks;
  snapshot.escalation_history = session.conversation.escalation_history;
  snapshot.work_session = work_session_snapshot(session);
  snapshot.parent_conversation = session.conversation.parent_conversation;
  snapshot.plan = session.execution_plan;
  snapshot.task_contract = session.task_contract;
  snapshot.plan_approved = session.plan_approved;
  snapshot.org_id = session.org_id;
  const std::size_t skip = session.delegations.size() > conversation::kSnapshotDelegationLimit
                               ? session.delegations.size() - conversation::kSnapshotDelegationLimit
                               : 0;
  snapshot.delegations.assign(session.delegations.begin() + static_cast<std::ptrdiff_t>(skip),
                              session.delegations.end());
  return snapshot;
}

void persist_conversation(Session& session) {
  if (session.conversation_id.empty()) return;
  const auto now_secs = static_cast<std::int64_t>(base::unix_now_secs());
  conversation::ConversationMeta meta;
  if (const auto* listed = find_listed(session, session.conversation_id)) {
    meta = *listed;
  } else {
    meta.id = session.conversation_id;
    meta.title = std::string(conversation::kUntitledConversation);
    meta.agent_id = session.agent_id;
    meta.project_root = conversation::normalize_project_root(project_root_text(session));
    meta.created_at = now_secs;
  }
  meta.updated_at = now_secs;
  meta.turn_count = session.conversation.turn_count;
  meta.token_count = session.usage.ledger.session.total_tokens;
  meta.team_id = session.team_id;

  const auto started = std::chrono::steady_clock::now();
  conversation::ConversationSnapshot snapshot = build_conversation_snapshot(session, meta);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (took.count() >= 200)
    log::info("ai.timing", fmt::format("💾 会话快照构建 {}ms（消息句柄共享）· api {} 条 / ui {} 条", took.count(),
                                       snapshot.api_messages.size(), snapshot.ui_messages.size()));

  upsert_listed(session, meta);
  conversation::merge_save({meta});
  conversation::enqueue_snapshot_save(std::move(snapshot), services_of(session).turn_tail_mark(session),
                                      session.conversation_id);
}

std::string completion_report(const ConversationBuffers& child, std::string_view id, std::string_view title) {
  const auto unfinished = [&](std::string_view reason) {
    return fmt::format("⚠️ 子话题「{}」未完成或结果未知（id={}）：{}", title, id, reason);
  };
  const chat::ChatMessage* last = last_assistant(*child.api_messages);
  const std::string* text = last ? last->content_text() : nullptr;
  if (!text) return unfinished("没有收到助手回复（可能中断）");
  const std::string_view reply = trimmed(*text);
  if (reply.empty() || reply == "✓ 完成" || reply == "（无回复）") return unfinished("最后一轮没有实质回复（可能中断）");
  if (reply.starts_with("⚠") && reply.find("已达上限（") != std::string_view::npos &&
      (reply.find("已自动截断") != std::string_view::npos || reply.find("请根据以上结果回答") != std::string_view::npos))
    return unfinished("最后一轮被工具轮次上限截断，结果可能不完整");
  if (child.last_finish_reason == "length") return unfinished("最后一轮被输出长度上限截断，可能没写完");
  const std::string_view answer = base::prefix_chars(reply, kReportChars);
  return fmt::format("✅ 子话题「{}」已完成（id={}）{}", title, id,
                     answer.empty() ? std::string() : fmt::format("：{}", answer));
}

void report_to_parent_conversation(Session& session) {
  auto& record = session.conversation;
  if (!record.parent_conversation || record.reported_to_parent || record.turn_count == 0) return;
  const std::string& child_id = session.conversation_id;
  const std::string& parent_id = record.parent_conversation->first;
  std::string title = child_id;
  if (const auto* listed = find_listed(session, child_id); listed && !trimmed(listed->title).empty())
    title = std::string(trimmed(listed->title));

  // A save of the parent still queued would be written after this one and erase the report.
  (void)conversation::flush_snapshot_saves(std::chrono::seconds(3));
  auto parent = conversation::load_conversation_snapshot(parent_id);
  if (!parent) {
    log::warn(kConversationSwitchLog, fmt::format("向父话题回投失败: 父话题 {} 不存在或无法读取", parent_id));
    return;
  }
  if (parent_shows_report(*parent, fmt::format("（id={}）", child_id))) {
    record.reported_to_parent = true;
    return;
  }
  chat::UiMessage report;
  report.msg_id = base::uuid_v4();
  report.role = chat::UiRole::System;
  report.text = completion_report(record, child_id, title);
  parent->ui_messages.push_back(std::move(report));
  if (auto saved = conversation::save_conversation_snapshot(*parent); !saved) {
    log::warn(kConversationSwitchLog, fmt::format("向父话题回投失败: {}", saved.error().message));
    return;
  }
  record.reported_to_parent = true;
  log::info(kConversationSwitchLog, fmt::format("完成结果回投父话题 {}（子话题 {}）", parent_id, child_id));
}

void choose_startup_conversation(Session& session) {
  SessionServices& services = services_of(session);
  const auto found = conversation::conversations_for_agent(session.conversations, session.agent_id,
                                                           project_root_view(session));
  std::vector<std::string> candidates;
  std::vector<bool> has_content;
  for (const auto* m : found) {
    candidates.push_back(m->id);
    has_content.push_back(!(m->turn_count == 0 && m->title == conversation::kUntitledConversation));
  }
  const bool ui_empty = session.ui_messages().empty();
  const bool missing =
      ui_empty && std::find(candidates.begin(), candidates.end(), session.conversation_id) == candidates.end();
  if (missing) {
    std::vector<std::string> with, without;
    for (std::size_t i = 0; i < candidates.size(); ++i) (has_content[i] ? with : without).push_back(candidates[i]);
    candidates = std::move(with);
    candidates.insert(candidates.end(), without.begin(), without.end());
  }
  const std::optional<std::string> newest =
      candidates.empty() ? std::nullopt : std::optional<std::string>(candidates.front());
  if (missing && !session.conversation_id.empty())
    log::warn(kConversationSwitchLog, fmt::format("当前会话 {} 不在索引里（面板为空）⇒ 优先载入有内容的话题", session.conversation_id));

  bool loaded = false;
  for (const auto& candidate : candidates) {
    if (candidate == session.conversation_id && !ui_empty) {
      loaded = true;
      break;
    }
    if (!services.adopt_conversation(session, candidate)) continue;
    if (candidate != *newest)
      log::warn(kConversationSwitchLog, fmt::format("最新候选 {} 载入失败，改用 {}", record::debug_form(newest), candidate));
    loaded = true;
    break;
  }
  log::info(kConversationSwitchLog, fmt::format("切换会话：root={} agent={} 选中={} 载入={} 当前 ui_messages={}",
                                 record::debug_form(session.config.project_root), session.agent_id,
                                 record::debug_form(newest), loaded ? "true" : "false", session.ui_messages().size()));
  if (loaded) return;
  if (!session.conversation_id.empty() && !session.ui_messages().empty()) return;
  services.start_new_conversation(session, std::nullopt);
}

}  // namespace zelt::session
