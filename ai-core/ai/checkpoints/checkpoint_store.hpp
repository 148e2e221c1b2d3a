// The checkpoint store: per project under `<data>/ai/checkpoints/<project key>/`, one folder per
// checkpoint (`meta.json` pretty, `conversation.json` pretty and masked) and an append-only
// `index.jsonl` of compact records. Only this library writes there; the git objects and the
// private refs live in the project's own repository.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::checkpoints {

enum class CheckpointKind { Manual, TurnEnd, PreDestructive };
constexpr auto record_words(record::of<CheckpointKind>) {
  return record::words<CheckpointKind>("CheckpointKind", "manual", "turn_end", "pre_destructive");
}

// "Manual", "TurnEnd", "PreDestructive": the names the list texts show.
std::string_view checkpoint_kind_display(CheckpointKind kind);
// The label a checkpoint of `kind` gets when none is given.
std::string_view default_checkpoint_label(CheckpointKind kind);

struct GitSnapshotMeta {
  std::string head;
  std::string branch;
  bool dirty = false;
  std::optional<std::string> tree;
  std::optional<std::string> commit;
  std::optional<std::string> checkpoint_ref;
  std::uint64_t included_files = 0;
  std::uint64_t skipped_files = 0;
  bool operator==(const GitSnapshotMeta&) const = default;
};
constexpr auto record_fields(record::of<GitSnapshotMeta>) {
  using R = GitSnapshotMeta;
  using record::field;
  return record::describe<R>("GitSnapshotMeta", record::defaults, field("head", &R::head), field("branch", &R::branch),
                             field("dirty", &R::dirty), field("tree", &R::tree), field("commit", &R::commit),
                             field("checkpoint_ref", &R::checkpoint_ref),
                             field("included_files", &R::included_files, record::usize),
                             field("skipped_files", &R::skipped_files, record::usize));
}
ZELT_RECORD_CODEC_DECLARE(GitSnapshotMeta);

// A part read without `mode` has an empty mode; the metadata's own default part (no `files` key)
// has "none", as the store writes it when it keeps no copy.
struct FileSnapshotMeta {
  std::string mode;  // "git_tree" or "none"
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  std::optional<std::string> manifest_path{};
  std::vector<std::string> skipped{};
  bool operator==(const FileSnapshotMeta&) const = default;
};
constexpr auto record_fields(record::of<FileSnapshotMeta>) {
  using R = FileSnapshotMeta;
  using record::field;
  return record::describe<R>("FileSnapshotMeta", record::defaults, field("mode", &R::mode), field("count", &R::count, record::usize),
                             field("bytes", &R::bytes, record::usize), field("manifest_path", &R::manifest_path),
                             field("skipped", &R::skipped));
}
ZELT_RECORD_CODEC_DECLARE(FileSnapshotMeta);

struct ConversationCheckpointMeta {
  std::string snapshot_path;  // the store writes "conversation.json"
  std::uint64_t message_count = 0;
  std::optional<std::string> last_message_id;
  std::string summary;
  std::string summary_model;
  std::uint32_t plan_version = 0;
  std::uint32_t contract_version = 0;
  bool operator==(const ConversationCheckpointMeta&) const = default;
};
constexpr auto record_fields(record::of<ConversationCheckpointMeta>) {
  using R = ConversationCheckpointMeta;
  using record::field;
  return record::describe<R>(
      "ConversationCheckpointMeta", record::defaults, field("snapshot_path", &R::snapshot_path),
      field("message_count", &R::message_count, record::usize), field("last_message_id", &R::last_message_id),
      field("summary", &R::summary), field("summary_model", &R::summary_model),
      field("plan_version", &R::plan_version), field("contract_version", &R::contract_version));
}
ZELT_RECORD_CODEC_DECLARE(ConversationCheckpointMeta);

struct ToolStateMeta {
  std::vector<std::string> pending_approval_ids;
  std::vector<std::string> bg_shell_ids;
  std::optional<std::string> plan_id;
  std::optional<std::string> task_contract_id;
  std::optional<std::string> work_item_id;
  bool operator==(const ToolStateMeta&) const = default;
};
constexpr auto record_fields(record::of<ToolStateMeta>) {
  using R = ToolStateMeta;
  using record::field;
  return record::describe<R>("ToolStateMeta", record::defaults, field("pending_approval_ids", &R::pending_approval_ids),
                             field("bg_shell_ids", &R::bg_shell_ids), field("plan_id", &R::plan_id),
                             field("task_contract_id", &R::task_contract_id),
                             field("work_item_id", &R::work_item_id));
}
ZELT_RECORD_CODEC_DECLARE(ToolStateMeta);

struct MemoryCheckpointMeta {
  std::string digest;
  bool operator==(const MemoryCheckpointMeta&) const = default;
};
constexpr auto record_fields(record::of<MemoryCheckpointMeta>) {
  using R = MemoryCheckpointMeta;
  return record::describe<R>("MemoryCheckpointMeta", record::defaults, record::field("digest", &R::digest));
}
ZELT_RECORD_CODEC_DECLARE(MemoryCheckpointMeta);

struct CheckpointV2Meta {
  std::uint16_t schema_version = 2;
  std::string id;
  std::string project_key;
  std::int64_t created_at = 0;
  std::string turn_id;
  std::string conversation_id;
  CheckpointKind kind = CheckpointKind::Manual;
  std::string label;
  std::optional<std::string> ai_description;
  GitSnapshotMeta git;
  FileSnapshotMeta files{.mode = "none"};
  ConversationCheckpointMeta conversation;
  ToolStateMeta tool_state;
  MemoryCheckpointMeta memory;
  std::string notes;
  bool operator==(const CheckpointV2Meta&) const = default;
};
constexpr auto record_fields(record::of<CheckpointV2Meta>) {
  using R = CheckpointV2Meta;
  using record::field;
  return record::describe<R>(
      "CheckpointV2Meta", record::defaults, field("schema_version", &R::schema_version), field("id", &R::id),
      field("project_key", &R::project_key), field("created_at", &R::created_at), field("turn_id", &R::turn_id),
      field("conversation_id", &R::conversation_id), field("kind", &R::kind), field("label", &R::label),
      field("ai_description", &R::ai_description), field("git", &R::git), field("files", &R::files),
      field("conversation", &R::conversation), field("tool_state", &R::tool_state), field("memory", &R::memory),
      field("notes", &R::notes));
}
ZELT_RECORD_CODEC_DECLARE(CheckpointV2Meta);

inline constexpr std::string_view kCheckpointIndexFile = "index.jsonl";
inline constexpr std::string_view kCheckpointMetaFile = "meta.json";

// A new random id (the simple form of a version-4 UUID): 32 lower-case hexadecimal digits.
std::string new_checkpoint_id();

// `<data>/ai/checkpoints/<key>`; every path of the store is built from it.
std::filesystem::path checkpoint_project_dir(std::string_view project_key);

// The folder of checkpoint `id` of `project_key`; an error for an id that is not one plain path
// component (such an id never names a checkpoint).
Result<std::filesystem::path> checkpoint_dir(std::string_view project_key, std::string_view id);

// The project's checkpoints, newest first (stable: equal times keep index order). Read from the
// index; when the index cannot be read, from the `meta.json` files of the folder. Unreadable
// lines and entries are skipped; never fails.
std::vector<CheckpointV2Meta> list_checkpoints(const std::optional<std::filesystem::path>& root);

// The record in the checkpoint's `meta.json`: "读取检查点 {} 失败: {}", "解析检查点 {} 失败: {}" or
// "检查点 {} 的 meta.id 不一致" on failure.
Result<CheckpointV2Meta> load_checkpoint(const std::optional<std::filesystem::path>& root, std::string_view id);

}  // namespace zelt::checkpoints
