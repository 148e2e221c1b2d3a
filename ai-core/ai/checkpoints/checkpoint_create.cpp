#include "ai/checkpoints/checkpoint_create.hpp"

#include <system_error>

#include <fmt/format.h>

#include "ai/checkpoints/checkpoint_git.hpp"
#include "ai/conversation/turn_journal.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/tasks/project_key.hpp"
#include "base/atomic_write.hpp"
#include "base/record/json_lines.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::checkpoints {

namespace {

void append_note(std::string& notes, std::string_view line) {
  if (!notes.empty()) notes += '\n';
  notes += line;
}

void record_journal_event(const CheckpointV2Meta& meta) {
  if (meta.turn_id.size() <= 1 || !meta.turn_id.starts_with("j-") || meta.conversation_id.empty()) return;
  conversation::JournalEntry entry;
  entry.ts = static_cast<std::int64_t>(base::unix_now_secs());
  entry.conversation_id = meta.conversation_id;
  entry.turn_id = meta.turn_id;
  entry.kind = conversation::JournalKind::Checkpoint;
  entry.checkpoint_id = meta.id;
  entry.status = std::string(record::word(meta.kind));
  entry.source = "checkpoint_v2";
  if (auto written = conversation::append_turn_journal(entry); !written)
    log::warn("ai.journal", fmt::format("写入检查点事件失败: {}", written.error().message));
}

}  // namespace

Result<CheckpointV2Meta> create_git_checkpoint(const ConversationCapture& capture,
                                               const std::optional<std::filesystem::path>& root,
                                               CheckpointRequest request) {
  using secret_guard::redact_secrets_in_text;
  const auto& snapshot = capture.snapshot;
  CheckpointV2Meta meta;
  meta.project_key = tasks::project_key(root);
  meta.created_at = static_cast<std::int64_t>(base::unix_now_secs());
  meta.id = new_checkpoint_id();
  meta.kind = request.kind;
  const std::string label = request.label ? std::string(base::trim_unicode_space(*request.label)) : std::string{};
  meta.label = label.empty() ? std::string(default_checkpoint_label(request.kind)) : redact_secrets_in_text(label);
  std::string notes = request.notes ? redact_secrets_in_text(*request.notes) : std::string{};

  if (root) {
    if (auto snap = take_git_snapshot(*root, meta.id); !snap) {
      append_note(notes, kNotGitNote);
    } else if (!*snap) {
      append_note(notes, fmt::format("git 快照失败：{}", snap->error().message));
    } else {
      meta.git = std::move((*snap)->git);
      meta.files = std::move((*snap)->files);
    }
  }
  meta.notes = redact_secrets_in_text(notes);

  auto& conv = meta.conversation;
  conv.snapshot_path = "conversation.json";
  conv.message_count = snapshot.api_messages.size();
  if (!snapshot.ui_messages.empty()) conv.last_message_id = snapshot.ui_messages.back().msg_id;
  conv.summary = redact_secrets_in_text(base::cut_chars(base::trim_unicode_space(snapshot.rolling_summary), kCheckpointSummaryChars, "…"));
  if (snapshot.plan) conv.plan_version = snapshot.plan->version;
  if (snapshot.task_contract) conv.contract_version = snapshot.task_contract->version;

  meta.tool_state = std::move(request.tool_state);
  if (!meta.tool_state.plan_id && snapshot.plan)
    meta.tool_state.plan_id = fmt::format("plan-{}", snapshot.plan->created_at);
  if (!meta.tool_state.task_contract_id && snapshot.task_contract)
    meta.tool_state.task_contract_id = snapshot.task_contract->id;
  meta.memory.digest = std::move(request.memory_digest);

  const std::string turn = request.turn_id ? std::string(base::trim_unicode_space(*request.turn_id)) : std::string{};
  meta.turn_id = turn.empty() ? fmt::format("turn-{}", snapshot.meta.turn_count) : turn;
  meta.conversation_id = snapshot.meta.id;

  // The index line is made first: a record that cannot be one line of JSON (a label from outside
  // that is not UTF-8) stops the creation before anything is written.
  const std::string line = record::to_text_compact(meta);
  if (!base::is_valid_utf8(line))
    return std::unexpected(Error(checkpoint_index_error("the checkpoint record holds text that is not UTF-8")));

  const auto project_dir = checkpoint_project_dir(meta.project_key);
  const auto folder = project_dir / meta.id;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(Error::format("创建检查点目录失败: {}", ec.message()));

  ZELT_TRY(base::atomic_write_str(folder / meta.conversation.snapshot_path,
                                  redact_secrets_in_text(record::to_text_pretty(snapshot))));
  ZELT_TRY(base::atomic_write_str(folder / kCheckpointMetaFile, record::to_text_pretty(meta)));
  if (auto appended = record::append_line(project_dir / kCheckpointIndexFile, line); !appended)
    return std::unexpected(Error::format("追加检查点索引失败: {}", appended.error().message));
  record_journal_event(meta);
  return meta;
}

std::string checkpoint_index_error(std::string_view cause) {
  return fmt::format("序列化检查点索引失败: {}", cause);
}

}  // namespace zelt::checkpoints
