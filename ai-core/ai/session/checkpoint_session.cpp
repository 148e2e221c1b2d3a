#include "ai/session/checkpoint_session.hpp"

#include <fmt/format.h>

#include "ai/checkpoints/checkpoint_cleanup.hpp"
#include "ai/checkpoints/checkpoint_restore.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_shells.hpp"
#include "ai/session/turn_tail.hpp"
#include "ai/tasks/task_board_ops.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/time.hpp"
#include "memory/write_count.hpp"

namespace zelt::session {

namespace {

std::string other_topic_text(std::string_view owner, std::string_view current) {
  return fmt::format("检查点属于话题 {}，当前话题是 {}；P0-1c 暂不支持跨话题恢复", owner, current);
}

CheckpointRecord record_of(const checkpoints::CheckpointV2Meta& meta) {
  return CheckpointRecord{meta.id,         std::string(checkpoints::checkpoint_kind_display(meta.kind)),
                          meta.label,      meta.created_at,
                          meta.files.mode, meta.conversation_id};
}

std::expected<checkpoints::CheckpointKind, std::string> kind_of(std::string_view name) {
  using checkpoints::CheckpointKind;
  for (auto kind : {CheckpointKind::Manual, CheckpointKind::TurnEnd, CheckpointKind::PreDestructive})
    if (checkpoints::checkpoint_kind_display(kind) == name) return kind;
  return std::unexpected(fmt::format("未知检查点类型: {}", name));
}

}  // namespace

Result<checkpoints::ConversationCapture> capture_conversation_snapshot(const Session& session) {
  for (const auto& meta : session.conversations) {
    if (meta.id == session.conversation_id && !session.conversation_id.empty())
      return checkpoints::ConversationCapture{build_conversation_snapshot(session, meta)};
  }
  return std::unexpected(Error("当前没有活跃话题，无法创建检查点"));
}

checkpoints::CheckpointRequest session_checkpoint_request(const Session& session, checkpoints::CheckpointKind kind) {
  checkpoints::CheckpointRequest request;
  request.kind = kind;
  // The queued confirmations in queue order; the other open confirmations are not tracked apart
  // from them in this session.
  for (const auto& call : session.pending_tool_calls) request.tool_state.pending_approval_ids.push_back(call.call_id);
  if (session.execution_plan) request.tool_state.plan_id = fmt::format("plan-{}", session.execution_plan->created_at);
  if (session.task_contract) request.tool_state.task_contract_id = session.task_contract->id;
  request.memory_digest = fmt::format("epoch-{}", memory::memory_write_count());
  request.turn_id = session.turn_id;
  return request;
}

Result<checkpoints::CheckpointV2Meta> create_checkpoint(Session& session, checkpoints::CheckpointKind kind,
                                                        std::string_view label, std::optional<std::string> notes) {
  auto capture = ZELT_TRY(capture_conversation_snapshot(session));
  checkpoints::CheckpointRequest request = session_checkpoint_request(session, kind);
  request.label = std::string(label);
  request.notes = std::move(notes);
  return checkpoints::create_git_checkpoint(capture, config::resolve_workspace_root(session.config), std::move(request));
}

Result<std::string> rollback_to_checkpoint(Session& session, const checkpoints::CheckpointV2Meta& record) {
  auto folder = checkpoints::checkpoint_dir(record.project_key, record.id);
  auto file = folder ? base::checked_path_component(record.conversation.snapshot_path) : Result<std::string>(std::unexpected(folder.error()));
  if (!file) return std::unexpected(Error::format("读取检查点对话快照失败: {}", file.error().message));
  auto bytes = base::read_file_bytes(*folder / *file);
  if (!bytes) return std::unexpected(Error::format("读取检查点对话快照失败: {}", bytes.error().message));
  if (!*bytes) return std::unexpected(Error::format("读取检查点对话快照失败: {}", "文件不存在"));
  auto snapshot = conversation::conversation_snapshot_from_json(**bytes);
  if (!snapshot) return std::unexpected(Error::format("解析检查点对话快照失败: {}", snapshot.error().message));
  if (snapshot->meta.id != session.conversation_id)
    return std::unexpected(Error(other_topic_text(snapshot->meta.id, session.conversation_id)));

  // Only the shells this session started: other sessions' commands keep running.
  const std::size_t cancelled = cancel_session_shells(session);
  const conversation::ConversationMeta meta = snapshot->meta;
  install_snapshot(session, std::move(*snapshot));
  session.pending_tool_calls.clear();
  session.decided_call_ids.clear();
  session.stashed_batch = StashedBatch{};
  session.running_members->clear();
  tasks::remove_board_tasks(session.task_board, meta.id);
  bool listed = false;
  for (auto& entry : session.conversations) {
    if (entry.id == meta.id) {
      entry = meta;
      listed = true;
    }
  }
  if (!listed) session.conversations.push_back(meta);

  std::string reply = fmt::format(
      "⏪ 已回滚到检查点 {}（{}）；取消 bg_shell {} 个，待审批工具已失效（需重新授权）；\n对话/计划/任务契约已恢复，当前 "
      "system prompt 与工具集保持不变。",
      record.id, record.label, cancelled);
  chat::UiMessage notice;
  notice.role = chat::UiRole::System;
  notice.text = reply;
  notice.tokens = 0;
  notice.cost_usd = 0.0;
  session.mutable_ui_messages().push_back(std::move(notice));
  return reply;
}

// The built-in checkpoint services: the checkpoint store of the data directory and the project's
// git repository.

std::expected<std::vector<CheckpointRecord>, std::string> SessionServices::list_checkpoint_records(
    Session&, const std::optional<std::filesystem::path>& root) {
  std::vector<CheckpointRecord> out;
  for (const auto& meta : checkpoints::list_checkpoints(root)) out.push_back(record_of(meta));
  return out;
}

std::expected<CheckpointRecord, std::string> SessionServices::create_checkpoint(Session& session, std::string_view kind,
                                                                               std::string_view label,
                                                                               std::string_view notes) {
  auto parsed = kind_of(kind);
  if (!parsed) return std::unexpected(parsed.error());
  auto made = zelt::session::create_checkpoint(session, *parsed, label,
                                               notes.empty() ? std::nullopt : std::optional<std::string>(notes));
  if (!made) return std::unexpected(made.error().message);
  return record_of(*made);
}

std::expected<std::string, std::string> SessionServices::preview_checkpoint(Session&, const std::filesystem::path& root,
                                                                           std::string_view id) {
  auto text = checkpoints::preview_checkpoint(root, id);
  if (!text) return std::unexpected(text.error().message);
  return *text;
}

std::expected<CheckpointRecord, std::string> SessionServices::load_checkpoint_meta(Session&,
                                                                                  const std::filesystem::path& root,
                                                                                  std::string_view id) {
  auto meta = checkpoints::load_checkpoint(root, id);
  if (!meta) return std::unexpected(meta.error().message);
  return record_of(*meta);
}

std::expected<std::string, std::string> SessionServices::restore_checkpoint_files(Session&,
                                                                                 const std::filesystem::path& root,
                                                                                 const CheckpointRecord& record,
                                                                                 bool force) {
  auto meta = checkpoints::load_checkpoint(root, record.id);
  if (!meta) return std::unexpected(meta.error().message);
  auto text = checkpoints::restore_checkpoint_files(root, *meta, force);
  if (!text) return std::unexpected(text.error().message);
  return *text;
}

std::expected<std::string, std::string> SessionServices::rollback_conversation_to_checkpoint(
    Session& session, const CheckpointRecord& record) {
  auto meta = checkpoints::load_checkpoint(config::resolve_workspace_root(session.config), record.id);
  if (!meta) return std::unexpected(meta.error().message);
  auto reply = zelt::session::rollback_to_checkpoint(session, *meta);
  if (!reply) return std::unexpected(reply.error().message);
  return *reply;
}

std::expected<std::string, std::string> SessionServices::cleanup_checkpoints(Session&,
                                                                            const std::optional<std::filesystem::path>& root,
                                                                            std::uint64_t keep,
                                                                            std::uint64_t max_age_days,
                                                                            bool include_manual, bool dry_run) {
  auto reply = checkpoints::cleanup_checkpoints(
      root, {.keep = keep, .max_age_days = max_age_days, .include_manual = include_manual, .dry_run = dry_run},
      static_cast<std::int64_t>(base::unix_now_secs()));
  if (!reply) return std::unexpected(reply.error().message);
  return *reply;
}

Result<std::vector<CheckpointRef>> SessionServices::list_checkpoints(const Session& session) {
  std::vector<CheckpointRef> out;
  for (const auto& meta : checkpoints::list_checkpoints(config::resolve_workspace_root(session.config)))
    out.push_back(CheckpointRef{meta.id, meta.conversation_id, meta.turn_id, meta.label});
  return out;
}

Result<void> SessionServices::rollback_to_checkpoint(Session& session, std::string_view checkpoint_id) {
  auto meta = ZELT_TRY(checkpoints::load_checkpoint(config::resolve_workspace_root(session.config), checkpoint_id));
  ZELT_TRY(zelt::session::rollback_to_checkpoint(session, meta));
  return {};
}

}  // namespace zelt::session
