#include "ai/checkpoints/checkpoint_cleanup.hpp"

#include <array>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "ai/checkpoints/checkpoint_git.hpp"
#include "ai/checkpoints/checkpoint_store.hpp"
#include "ai/tasks/project_key.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/utf8.hpp"

namespace zelt::checkpoints {

namespace {

constexpr std::int64_t kDaySecs = 86400;

std::int64_t saturating_max_age(std::uint64_t days) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return days > kMax / kDaySecs ? std::numeric_limits<std::int64_t>::max()
                                : static_cast<std::int64_t>(days) * kDaySecs;
}

std::int64_t saturating_age(std::int64_t now, std::int64_t created) {
  if (created < 0 && now > std::numeric_limits<std::int64_t>::max() + created)
    return std::numeric_limits<std::int64_t>::max();
  if (created > 0 && now < std::numeric_limits<std::int64_t>::min() + created)
    return std::numeric_limits<std::int64_t>::min();
  return now - created;
}

// The index without blank lines and without the lines of the selected ids; lines that do not
// parse are kept.
std::string rewritten_index(std::string_view text, const std::set<std::string>& selected) {
  std::string out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (base::trim_unicode_space(line).empty()) continue;
    if (auto meta = record::from_text<CheckpointV2Meta>(line); meta && selected.contains(meta->id)) continue;
    out.append(line);
    out += '\n';
  }
  return out;
}

}  // namespace

Result<std::string> cleanup_checkpoints(const std::optional<std::filesystem::path>& root,
                                        const CleanupSettings& settings, std::int64_t now_secs) {
  const auto list = list_checkpoints(root);
  if (list.empty()) return std::string("暂无检查点，无需清理。");
  const std::int64_t max_age = saturating_max_age(settings.max_age_days);
  std::array<std::uint64_t, 3> passed{};
  std::vector<const CheckpointV2Meta*> chosen;
  for (const auto& meta : list) {
    if (meta.kind == CheckpointKind::Manual && !settings.include_manual) continue;
    const std::uint64_t n = passed[static_cast<std::size_t>(meta.kind)]++;
    const std::int64_t age = saturating_age(now_secs, meta.created_at);
    const bool too_old = max_age >= 1 && age > max_age;
    if ((settings.keep > 0 && n >= settings.keep) || too_old) chosen.push_back(&meta);
  }
  if (chosen.empty()) {
    return fmt::format("没有需要清理的检查点（共 {} 个；保留每种自动检查点最新 {} 个 / {} 天）。", list.size(),
                       settings.keep, settings.max_age_days);
  }
  std::string reply = fmt::format("{}：\n", settings.dry_run ? "将清理以下检查点（dry_run=true，未删除）" : "已清理以下检查点");
  std::set<std::string> ids;
  for (const auto* meta : chosen) {
    const std::int64_t age = saturating_age(now_secs, meta->created_at);
    reply += fmt::format("  - {} · {} · {} · {} 天前\n", meta->id, checkpoint_kind_display(meta->kind), meta->label,
                         age > 0 ? age / kDaySecs : 0);
    ids.insert(meta->id);
  }
  if (settings.dry_run) return reply + "确认后请传 dry_run=false（工具会再次走确认流）。\n";

  const auto index_path = checkpoint_project_dir(tasks::project_key(root)) / kCheckpointIndexFile;
  if (auto index = base::read_file_bytes(index_path); index && *index) {
    ZELT_TRY(base::atomic_write_str(index_path, rewritten_index(**index, ids)));
  }
  for (const auto* meta : chosen) {
    if (!base::checked_path_component(meta->project_key)) continue;
    auto folder = checkpoint_dir(meta->project_key, meta->id);
    if (!folder) continue;
    std::error_code ec;
    if (std::filesystem::exists(*folder, ec)) {
      std::filesystem::remove_all(*folder, ec);
      if (ec) return std::unexpected(Error::format("删除检查点目录 {} 失败: {}", meta->id, ec.message()));
    }
    // Only refs of this store are ever deleted, whatever a record on disk says.
    if (root && meta->git.checkpoint_ref && meta->git.checkpoint_ref->starts_with(kCheckpointRefPrefix))
      (void)run_checkpoint_git(*root, {"update-ref", "-d", *meta->git.checkpoint_ref});
  }
  return reply + fmt::format("共删除 {} 个。\n", ids.size());
}

}  // namespace zelt::checkpoints
