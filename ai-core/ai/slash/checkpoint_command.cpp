#include "ai/slash/checkpoint_command.hpp"

#include <fmt/format.h>

#include "ai/checkpoints/checkpoint_restore.hpp"
#include "ai/checkpoints/checkpoint_store.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/session/checkpoint_session.hpp"
#include "ai/session/session.hpp"
#include "base/utf8.hpp"

namespace zelt::slash {

namespace {

constexpr std::size_t kListed = 20;

std::string list_text(const std::optional<std::filesystem::path>& root) {
  const auto list = checkpoints::list_checkpoints(root);
  if (list.empty()) return "暂无检查点。";
  std::string text = "检查点（最新在前）：\n";
  for (std::size_t i = 0; i < list.size() && i < kListed; ++i)
    text += fmt::format("• `{}` · {} · {}\n", list[i].id, checkpoints::checkpoint_kind_display(list[i].kind),
                        list[i].label);
  return text + "回滚：让 AI 调用 checkpoint(action=restore, id=…)，需确认；清理用 cleanup（默认只列清单）。";
}

}  // namespace

std::string checkpoint_command(session::Session& session, const CheckpointAction& action) {
  const auto root = config::resolve_workspace_root(session.config);
  if (std::holds_alternative<CheckpointList>(action)) return list_text(root);
  if (const auto* create = std::get_if<CheckpointCreate>(&action)) {
    const std::string title(base::trim_unicode_space(create->label));
    auto made = session::create_checkpoint(session, checkpoints::CheckpointKind::Manual, title, std::nullopt);
    if (!made) return fmt::format("❌ 检查点创建失败：{}", made.error().message);
    return fmt::format("✅ 检查点已创建：{}（id=`{}` · files={}）", made->label, made->id, made->files.mode);
  }
  if (const auto* preview = std::get_if<CheckpointPreview>(&action)) {
    if (!root) return "没有项目根，无法预览文件检查点。";
    auto text = checkpoints::preview_checkpoint(*root, base::trim_unicode_space(preview->id));
    if (!text) return fmt::format("❌ 预览失败：{}", text.error().message);
    return std::move(*text);
  }
  return fmt::format(
      "未知 checkpoint 子命令：{}\n用法：/checkpoint [list|create [标题]|preview <id>]\nrestore 必须走工具确认流：让 AI 调用 "
      "checkpoint(action=restore, id=…)。",
      std::get<CheckpointUnknown>(action).text);
}

}  // namespace zelt::slash
