#include "ai/session/delegation/paused_store.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/session/delegation/paused_item.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::delegation {
namespace {

constexpr std::string_view kLog = "ai.delegation";
constexpr std::size_t kMaxConversationIdBytes = 128;
constexpr std::uint32_t kPausedFileVersion = 1;

bool paused_file_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

std::optional<std::filesystem::path> paused_delegations_path(std::string_view conversation_id) {
  if (conversation_id.empty() || conversation_id.size() > kMaxConversationIdBytes) return std::nullopt;
  if (!std::ranges::all_of(conversation_id, paused_file_id_char)) return std::nullopt;
  return base::data_dir() / "ai" / "delegations" / fmt::format("paused-{}.json", conversation_id);
}

Result<void> save_paused_delegations(std::string_view conversation_id, const PausedDelegationTable& scenes) {
  const auto path = paused_delegations_path(conversation_id);
  if (!path) return std::unexpected(Error(fmt::format("非法会话 id `{}`，拒绝写暂停委派", conversation_id)));
  if (scenes.empty()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    if (ec) return std::unexpected(Error(fmt::format("删除 {} 失败: {}", path->string(), ec.message())));
    return {};
  }
  PausedFile file;
  file.version = kPausedFileVersion;
  file.conversation_id = std::string(conversation_id);
  file.updated_at = base::now_local_timestamp();
  file.items.reserve(scenes.size());
  for (const auto& [key, scene] : scenes) file.items.push_back(paused_scene_to_record(key, scene));
  // The table is ordered by key already; the file's order does not rest on that.
  std::ranges::sort(file.items, {}, &PausedItem::map_key);
  const std::string text = record::to_text_compact(file);
  const auto folder = path->parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(Error(fmt::format("创建目录 {} 失败: {}", folder.string(), ec.message())));
  return base::atomic_write_str(*path, text);
}

PausedDelegationTable load_paused_delegations(std::string_view conversation_id) {
  PausedDelegationTable scenes;
  const auto path = paused_delegations_path(conversation_id);
  if (!path) return scenes;
  auto bytes = base::read_file_bytes(*path);
  if (!bytes) {
    log::warn(kLog, fmt::format("读取暂停委派 {} 失败: {}", path->string(), bytes.error().message));
    return scenes;
  }
  if (!*bytes) return scenes;
  auto file = record::from_text<PausedFile>(**bytes);
  if (!file) {
    log::warn(kLog, fmt::format("暂停委派文件损坏 {}: {}", path->string(), file.error().message));
    return scenes;
  }
  if (file->version != kPausedFileVersion) {
    log::warn(kLog, fmt::format("暂停委派文件版本 {} 不兼容（期望 {}），忽略 {}", file->version, kPausedFileVersion,
                                path->string()));
    return scenes;
  }
  for (PausedItem& item : file->items) {
    if (base::is_unicode_blank(item.map_key) || base::is_unicode_blank(item.agent_id)) continue;
    std::string key = item.map_key;
    scenes.insert_or_assign(std::move(key), paused_scene_from_record(std::move(item)));
  }
  return scenes;
}

const PausedDelegation* find_first_paused(std::span<const std::string> keys, const PausedDelegationTable& scenes) {
  if (scenes.empty()) return nullptr;
  for (const std::string& key : keys)
    if (const auto found = scenes.find(key); found != scenes.end()) return &found->second;
  return nullptr;
}

}  // namespace zelt::delegation
