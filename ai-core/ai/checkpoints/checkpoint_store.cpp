#include "ai/checkpoints/checkpoint_store.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "ai/tasks/project_key.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::checkpoints {

namespace {

std::vector<CheckpointV2Meta> read_index(const std::string& text) {
  std::vector<CheckpointV2Meta> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (base::trim_unicode_space(line).empty()) continue;
    if (auto meta = record::from_text<CheckpointV2Meta>(line)) out.push_back(std::move(*meta));
  }
  return out;
}

std::vector<CheckpointV2Meta> read_meta_files(const std::filesystem::path& folder) {
  std::vector<CheckpointV2Meta> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : it) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    auto bytes = base::read_file_bytes(entry / kCheckpointMetaFile);
    if (!bytes || !*bytes) continue;
    if (auto meta = record::from_text<CheckpointV2Meta>(**bytes)) out.push_back(std::move(*meta));
  }
  return out;
}

}  // namespace

std::string_view checkpoint_kind_display(CheckpointKind kind) {
  switch (kind) {
    case CheckpointKind::Manual: return "Manual";
    case CheckpointKind::TurnEnd: return "TurnEnd";
    case CheckpointKind::PreDestructive: return "PreDestructive";
  }
  return "Manual";
}

std::string_view default_checkpoint_label(CheckpointKind kind) {
  switch (kind) {
    case CheckpointKind::Manual: return "手动检查点";
    case CheckpointKind::TurnEnd: return "回合结束（自动）";
    case CheckpointKind::PreDestructive: return "回滚前安全检查点";
  }
  return "手动检查点";
}

std::string new_checkpoint_id() {
  std::string id = base::uuid_v4();
  std::erase(id, '-');
  return id;
}

std::filesystem::path checkpoint_project_dir(std::string_view project_key) {
  return base::data_dir() / "ai" / "checkpoints" / std::filesystem::path(std::string(project_key));
}

Result<std::filesystem::path> checkpoint_dir(std::string_view project_key, std::string_view id) {
  return base::child_path(checkpoint_project_dir(project_key), id);
}

std::vector<CheckpointV2Meta> list_checkpoints(const std::optional<std::filesystem::path>& root) {
  const auto folder = checkpoint_project_dir(tasks::project_key(root));
  std::vector<CheckpointV2Meta> out;
  auto index = base::read_file_bytes(folder / kCheckpointIndexFile);
  if (index && *index) {
    out = read_index(**index);
  } else {
    out = read_meta_files(folder);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const CheckpointV2Meta& a, const CheckpointV2Meta& b) { return a.created_at > b.created_at; });
  return out;
}

Result<CheckpointV2Meta> load_checkpoint(const std::optional<std::filesystem::path>& root, std::string_view id) {
  auto folder = checkpoint_dir(tasks::project_key(root), id);
  if (!folder) return std::unexpected(Error::format("读取检查点 {} 失败: {}", id, folder.error().message));
  auto bytes = base::read_file_bytes(*folder / kCheckpointMetaFile);
  if (!bytes) return std::unexpected(Error::format("读取检查点 {} 失败: {}", id, bytes.error().message));
  if (!*bytes) {
    return std::unexpected(Error::format("读取检查点 {} 失败: {}", id,
                                         std::make_error_code(std::errc::no_such_file_or_directory).message()));
  }
  auto meta = record::from_text<CheckpointV2Meta>(**bytes);
  if (!meta) return std::unexpected(Error::format("解析检查点 {} 失败: {}", id, meta.error().message));
  if (meta->id != id) return std::unexpected(Error::format("检查点 {} 的 meta.id 不一致", id));
  return meta;
}

ZELT_RECORD_CODEC_DEFINE(GitSnapshotMeta)
ZELT_RECORD_CODEC_DEFINE(FileSnapshotMeta)
ZELT_RECORD_CODEC_DEFINE(ConversationCheckpointMeta)
ZELT_RECORD_CODEC_DEFINE(ToolStateMeta)
ZELT_RECORD_CODEC_DEFINE(MemoryCheckpointMeta)
ZELT_RECORD_CODEC_DEFINE(CheckpointV2Meta)

}  // namespace zelt::checkpoints
