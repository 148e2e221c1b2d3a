#include "ai/session/resume.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/conversation/turn_journal.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/topics.hpp"
#include "ai/session/turn_journal.hpp"
#include "ai/tool_catalog/registry/tool_classes.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

using conversation::call_summary_from_entry;
using conversation::JournalCallSummary;
using conversation::TurnJournalSummary;

constexpr std::string_view kResumeLog = "ai.journal";
constexpr std::string_view kNoUnfinished = "当前话题没有未完成的回合。";

std::vector<TurnJournalSummary> unfinished_turns(std::string_view conversation_id) {
  std::vector<TurnJournalSummary> out;
  for (TurnJournalSummary& t : conversation::list_turn_summaries(conversation_id))
    if (!t.ended) out.push_back(std::move(t));
  return out;
}

bool is_resume_brief(const chat::ChatMessage& m) {
  const std::string* text = m.content_text();
  return m.role == "user" && text && text->size() > 25 && text->starts_with(kResumeBriefPrefix);
}

// What an interrupted turn left in the session: its paused tool batch and the decisions about it.
void drop_interrupted_turn_state(Session& session) {
  session.stashed_batch = StashedBatch{};
  session.pending_tool_calls.clear();
  session.decided_call_ids.clear();
  session.tool_round = 0;
}

// The calls a turn carried on from: a paused batch's calls run once the user decides them,
// between turns, and are journalled under the turn before; the turn that continues the batch
// stands on their results. They are the results journalled after that turn's end and before
// `turn` started.
std::vector<JournalCallSummary> calls_decided_before(const TurnJournalSummary& turn) {
  using conversation::JournalKind;
  const auto entries = conversation::read_conversation_journal(turn.conversation_id);
  const auto start = std::find_if(entries.begin(), entries.end(), [&](const conversation::JournalEntry& e) {
    return e.kind == JournalKind::TurnStart && e.turn_id == turn.turn_id;
  });
  std::vector<JournalCallSummary> calls;
  for (auto it = std::make_reverse_iterator(start); it != entries.rend(); ++it) {
    if (it->kind == JournalKind::TurnEnd || it->kind == JournalKind::TurnStart) break;
    if (it->kind == JournalKind::ToolResult && it->status == "ok") calls.push_back(call_summary_from_entry(*it));
  }
  std::reverse(calls.begin(), calls.end());
  return calls;
}

ResumeRecord resume_record_of(const TurnJournalSummary& turn) {
  ResumeRecord record{turn.conversation_id, turn.turn_id, std::nullopt, {}};
  for (const JournalCallSummary& call : turn.results)
    if (!call.tool.empty() && call.args_digest && !call.args_digest->empty())
      record.completed_calls[{call.tool, *call.args_digest}] = call.summary.value_or("");
  return record;
}

}  // namespace

bool is_read_only_external_tool_call(std::string_view tool, const nlohmann::json& arguments) {
  return tools::canonical_tool_name(tool) == "mcp_call" && !tools::mcp_call_needs_confirmation(arguments);
}

std::string list_unfinished_turns_text(const Session& session) {
  if (session.conversation_id.empty()) return "当前没有活动话题。";
  const auto turns = unfinished_turns(session.conversation_id);
  if (turns.empty()) return fmt::format("{}\n恢复入口：`/resume <turn_id>`；远程暂不支持。", kNoUnfinished);
  std::string text = fmt::format("未完成回合（最新在前，共 {} 个）：\n", turns.size());
  for (std::size_t i = 0; i < turns.size() && i < kUnfinishedTurnsListed; ++i) {
    const TurnJournalSummary& t = turns[i];
    const std::string checkpoints =
        t.checkpoints.empty() ? std::string() : fmt::format(" · 检查点 {}", fmt::join(t.checkpoints, "、"));
    text += fmt::format("{}. `{}` · {}–{} · {} 条事件 · 工具 {} 成功 / {} 失败 / {} 未回结果{}\n", i + 1, t.turn_id,
                        format_unix_minute(t.started_at), format_unix_minute(t.last_at), t.entry_count, t.results.size(),
                        t.errors.size(), t.interrupted.size(), checkpoints);
  }
  if (turns.size() > kUnfinishedTurnsListed)
    text += fmt::format("…另有 {} 个较早回合未列出。\n", turns.size() - kUnfinishedTurnsListed);
  text += "恢复：`/resume <turn_id>`（或 `/resume last`）。只注入现状摘要，不自动续跑；远程暂不支持。";
  return text;
}

std::string prepare_resume(Session& session, std::string_view selector) {
  if (session.turn_active) return "当前回合仍在执行；请等它结束或先中止，再用 /resume。";
  if (session.conversation_id.empty()) return "当前没有活动话题，无法恢复。";
  const auto turns = unfinished_turns(session.conversation_id);
  const std::string_view wanted = base::trim_unicode_space(selector);
  const TurnJournalSummary* turn = nullptr;
  if (wanted == "last" || wanted == "latest" || wanted == "最新") {
    if (turns.empty()) return std::string(kNoUnfinished);
    turn = &turns.front();
  } else {
    for (const TurnJournalSummary& t : turns)
      if (t.turn_id == wanted) turn = &t;
    if (!turn) {
      if (const auto closed = conversation::turn_summary_by_id(session.conversation_id, wanted);
          closed && closed->ended)
        return fmt::format("回合 `{}` 已结束，无需恢复。", wanted);
      if (turns.empty()) return std::string(kNoUnfinished);
      return fmt::format("未找到未完成回合 `{}`。\n\n{}", wanted, list_unfinished_turns_text(session));
    }
  }

  // What the turn did includes the decided calls of the batch it continued.
  TurnJournalSummary done = *turn;
  auto carried = calls_decided_before(done);
  done.results.insert(done.results.begin(), carried.begin(), carried.end());
  turn = &done;

  SessionServices& services = services_of(session);
  std::optional<CheckpointRef> own;     // the newest of this conversation made in this turn
  std::optional<CheckpointRef> latest;  // the newest of this conversation
  if (auto listed = services.list_checkpoints(session)) {
    for (const CheckpointRef& c : *listed) {
      if (c.conversation_id != session.conversation_id) continue;
      if (!latest) latest = c;
      if (!own && c.turn_id == turn->turn_id) own = c;
    }
  }
  bool restored = false;
  std::string note;
  if (own) {
    if (auto rolled = services.rollback_to_checkpoint(session, own->id)) {
      restored = true;
      note = fmt::format("已恢复本回合检查点 `{}` 的对话/计划/契约（文件未回滚）。", own->id);
    } else {
      note = fmt::format("本回合检查点 `{}` 恢复失败：{}（保留当前对话）。", own->id, rolled.error().message);
    }
  }
  drop_interrupted_turn_state(session);

  History& history = session.mutable_history();
  std::erase_if(history, is_resume_brief);
  history.push_back(chat::text_message("user", render_resume_notice(*turn, own, latest, restored)));
  session.resume_record = resume_record_of(*turn);

  log::info(kResumeLog, fmt::format("resume prepared turn {} ({} events, {} completed, {} unanswered, restored={})",
                                 turn->turn_id, turn->entry_count, turn->results.size(), turn->interrupted.size(),
                                 restored));
  std::string answer = fmt::format("⏪ 已准备恢复未完成回合 `{}`（{} 条事件；工具 {} 成功 / {} 失败 / {} 未回结果）。",
                                   turn->turn_id, turn->entry_count, turn->results.size(), turn->errors.size(),
                                   turn->interrupted.size());
  if (!note.empty()) answer += "\n" + note;
  if (own) {
    answer += fmt::format("\n检查点 `{}`（{}）已关联。", own->id, own->label);
  } else if (latest) {
    answer += fmt::format("\n最近检查点 `{}`（{}）属于更早回合，未自动恢复。", latest->id, latest->label);
  }
  answer += "\n现状摘要已注入下一轮上下文；**不会自动续跑** —— 发送下一条消息（如「继续」）再开始。";
  return answer;
}

std::string resumed_call_note(std::string_view turn_id, std::string_view recorded) {
  const std::string summary = one_line_preview(recorded, 160);
  if (summary.empty()) return fmt::format("回合 `{}` 的 idempotency key 已记录", turn_id);
  return fmt::format("回合 `{}` 已记录结果：{}", turn_id, summary);
}

std::optional<std::string> resumed_tool_result(const Session& session, std::string_view tool,
                                               const nlohmann::json& arguments) {
  const auto& record = session.resume_record;
  if (!record || !session.turn_active || record->conversation_id != session.conversation_id ||
      !record->first_resumed_turn_id || *record->first_resumed_turn_id != session.turn_id)
    return std::nullopt;
  if (is_read_only_external_tool_call(tool, arguments)) return std::nullopt;
  const auto found = record->completed_calls.find(
      {std::string(tools::canonical_tool_name(tool)), conversation::args_digest(arguments)});
  if (found == record->completed_calls.end()) return std::nullopt;
  return resumed_call_note(record->turn_id, found->second);
}

chat::ChatMessage record_skipped_replay(Session& session, std::string_view call_id, std::string_view tool,
                                        const nlohmann::json& arguments, std::string_view note) {
  journal_tool_outcome(session, call_id, tool, arguments, note, "skipped");
  chat::ChatMessage answer = chat::text_message(
      "tool", fmt::format("⚠️ 工具 `{}` 在未完成回合中已经执行并有结果（{}），本次**不重放**。\n"
                          "请先核对现状；若确需再次执行，请让用户明确要求。",
                          tool, note));
  answer.tool_call_id = std::string(call_id);
  answer.name = std::string(tool);
  session.mutable_history().push_back(answer);
  return answer;
}

void notice_unfinished_turn(Session& session) {
  if (session.conversation_id.empty()) return;
  const auto turns = unfinished_turns(session.conversation_id);
  if (turns.empty()) return;
  const TurnJournalSummary& newest = turns.front();
  for (const chat::UiMessage& m : session.ui_messages())
    if (m.text.find(newest.turn_id) != std::string::npos) return;
  session.mutable_ui_messages().push_back(chat::ui_text_message(
      chat::UiRole::System, fmt::format("⏸ 发现未完成回合 `{}`（{} 条事件）。发送 `/resume` 查看/恢复；不会自动续跑。",
                                        newest.turn_id, newest.entry_count)));
}

std::string journal_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1024u * 1024u) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::string journal_cleanup_text(const Session& session, bool confirm) {
  conversation::JournalSweepOptions options;
  options.dry_run = !confirm;
  const auto rows = conversation::sweep_journals(options);
  if (!rows) return fmt::format("清理 journal 失败：{}", rows.error().message);
  const auto title_of = [&](const std::string& id) -> std::string {
    for (const conversation::ConversationMeta& m : session.conversations)
      if (m.id == id) return m.title;
    return id;
  };
  std::string text = confirm ? "journal 清理完成（保留最近 200 个已闭合 turn / 30 天；未闭合 turn 保留）：\n"
                             : "journal 清理清单（dry-run，未删除；确认执行：`/journal cleanup confirm`）：\n";
  std::uint64_t events = 0;
  std::uint64_t bytes = 0;
  for (const conversation::JournalSweepRow& row : *rows) {
    if (confirm && row.dropped_entries == 0) continue;
    events += row.dropped_entries;
    bytes += row.bytes_freed;
    text += fmt::format("• `{}`（{}）：可清理 {} 条 / {} turn，约 {}\n", row.conversation_id,
                        title_of(row.conversation_id), row.dropped_entries, row.dropped_turns.size(),
                        journal_size_text(row.bytes_freed));
  }
  if (events == 0) {
    text += "没有需要清理的已闭合 journal 事件。\n";
  } else {
    text += confirm ? fmt::format("\n合计删除 {} 条 / 约 {}。\n", events, journal_size_text(bytes))
                    : fmt::format("\n合计 {} 条 / 约 {}。\n", events, journal_size_text(bytes));
  }
  return text;
}

std::string fork_conversation_text(Session& session, std::string_view title) {
  const std::string_view name = base::trim_unicode_space(title);
  const auto forked = fork_conversation(session, name.empty() ? std::nullopt : std::optional(name));
  if (!forked) return fmt::format("fork 失败：{}", forked.error().message);
  return fmt::format("已创建话题分支：`{}`。\n源话题未改动；分支复制了当前对话与已闭合的 journal turn，未复制 checkpoint 文件。",
                     *forked);
}

}  // namespace zelt::session
