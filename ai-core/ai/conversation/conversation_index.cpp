#include "ai/conversation/conversation_index.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "ai/conversation/conversation_snapshot.hpp"
#include "base/private_folders.hpp"
#include "base/atomic_write.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::conversation {
namespace {

constexpr std::string_view kConversationIndexLog = "ai.session_store";

bool is_empty_untitled(const ConversationMeta& m) {
  return m.title == kUntitledConversation && m.turn_count == 0;
}

std::tuple<std::string, std::string, std::string> grouping_key(const ConversationMeta& m) {
  if (m.team_id && !m.team_id->empty()) return {"team:" + *m.team_id, "", m.project_root};
  return {"", m.agent_id, m.project_root};
}

std::optional<std::string> read_whole(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = std::error_code(errno, std::generic_category()).message();
    return std::nullopt;
  }
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) {
    if (error) *error = "read failed";
    return std::nullopt;
  }
  return std::move(out).str();
}

std::filesystem::path corrupt_backup_name(const std::filesystem::path& index) {
  std::filesystem::path backup = index;
  backup.replace_extension(
      "corrupt-" + base::local_time_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S"));
  return backup;
}

void stable_newest_first(std::vector<const ConversationMeta*>& out) {
  std::stable_sort(out.begin(), out.end(), [](const ConversationMeta* a, const ConversationMeta* b) {
    return a->updated_at > b->updated_at;
  });
}

// Replaces by id or appends.
void merge_into(std::vector<ConversationMeta>& list, const ConversationMeta& entry) {
  for (auto& e : list) {
    if (e.id == entry.id) {
      e = entry;
      return;
    }
  }
  list.push_back(entry);
}

}  // namespace

std::filesystem::path conversation_index_path() { return conversations_dir() / "index.json"; }

IndexRead read_index_file() {
  const auto path = conversation_index_path();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return IndexAbsent{};
  std::string read_error;
  const auto text = read_whole(path, &read_error);
  if (!text) {
    std::string message = fmt::format("读取会话索引失败（{}）：{}", read_error, path.string());
    log::error(kConversationIndexLog, message);
    return message;
  }
  auto parsed = record::from_text<ConversationIndex>(*text);
  if (!parsed) {
    // Moved, not copied: with the unreadable file left in place every later save would refuse to
    // write and every read copy it again. The next save writes a fresh index, and the listing
    // finds the snapshot files it does not name.
    const auto backup = corrupt_backup_name(path);
    std::filesystem::rename(path, backup, ec);
    std::string message =
        ec ? fmt::format("会话索引解析失败（{}）——无法移到 {}：{}", parsed.error().message, backup.string(), ec.message())
           : fmt::format("会话索引解析失败（{}）——已移到 {}", parsed.error().message, backup.string());
    log::error(kConversationIndexLog, message);
    return message;
  }
  return std::move(parsed->conversations);
}

void write_index_file(const std::vector<ConversationMeta>& list) {
  if (auto made = base::create_private_folders(conversations_dir()); !made) {
    log::error(kConversationIndexLog, fmt::format("创建目录失败: {}", made.error().message));
  }
  const std::string text = record::to_text_pretty(ConversationIndex{list});
  if (auto written = base::atomic_write_str(conversation_index_path(), text); !written) {
    log::error(kConversationIndexLog, fmt::format("写入索引失败: {}", written.error().message));
  }
}

void sort_and_dedup_index(std::vector<ConversationMeta>& list) {
  std::stable_sort(list.begin(), list.end(), [](const ConversationMeta& a, const ConversationMeta& b) {
    return a.updated_at > b.updated_at;
  });
  drop_repeated_empty_conversations(list);
}

void drop_repeated_empty_conversations(std::vector<ConversationMeta>& list) {
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  std::vector<ConversationMeta> kept;
  kept.reserve(list.size());
  for (auto& entry : list) {
    if (is_empty_untitled(entry) && !seen.insert(grouping_key(entry)).second) continue;
    kept.push_back(std::move(entry));
  }
  list = std::move(kept);
}

void merge_save(const std::vector<ConversationMeta>& entries) {
  IndexRead stored = read_index_file();
  if (auto* error = std::get_if<std::string>(&stored)) {
    log::error(kConversationIndexLog, fmt::format("放弃合并写索引（磁盘上的读不出来）：{}", *error));
    return;
  }
  std::vector<ConversationMeta> list;
  if (auto* found = std::get_if<std::vector<ConversationMeta>>(&stored)) list = std::move(*found);
  for (const auto& entry : entries) merge_into(list, entry);
  sort_and_dedup_index(list);
  write_index_file(list);
}

void remove_saved(std::vector<ConversationMeta>& list, std::string_view id) {
  std::erase_if(list, [&](const ConversationMeta& m) { return m.id == id; });
  IndexRead stored = read_index_file();
  if (auto* error = std::get_if<std::string>(&stored)) {
    log::error(kConversationIndexLog, fmt::format("放弃删除写索引（磁盘上的读不出来）：{}", *error));
    return;
  }
  std::vector<ConversationMeta> on_disk;
  if (auto* found = std::get_if<std::vector<ConversationMeta>>(&stored)) on_disk = std::move(*found);
  std::erase_if(on_disk, [&](const ConversationMeta& m) { return m.id == id; });
  write_index_file(on_disk);
}

void save_index(const std::vector<ConversationMeta>& list) {
  IndexRead stored = read_index_file();
  if (auto* error = std::get_if<std::string>(&stored)) {
    log::error(kConversationIndexLog, fmt::format("拒绝写索引（磁盘上的读不出来）：{}", *error));
    return;
  }
  if (auto* found = std::get_if<std::vector<ConversationMeta>>(&stored)) {
    if (list.empty() && !found->empty()) {
      log::error(kConversationIndexLog, "拒绝用空索引覆盖非空磁盘（疑似读失败；删除请走 remove_saved）");
      return;
    }
    if (list.size() < found->size()) {
      log::error(kConversationIndexLog, fmt::format("拒绝用 {} 条索引覆盖磁盘上的 {} 条（疑似陈旧副本；新增走 "
                                      "merge_save，删除走 remove_saved）",
                                      list.size(), found->size()));
      return;
    }
  }
  write_index_file(list);
}

std::vector<ConversationMeta> load_conversation_index() {
  IndexRead stored = read_index_file();
  std::vector<ConversationMeta> list;
  if (auto* found = std::get_if<std::vector<ConversationMeta>>(&stored)) list = std::move(*found);

  std::error_code ec;
  std::filesystem::directory_iterator it(conversations_dir(), ec);
  if (!ec) {
    std::set<std::string> known;
    for (const auto& m : list) known.insert(m.id);
    std::vector<ConversationMeta> found;
    std::size_t unreadable = 0;
    std::size_t empty_files = 0;
    for (const auto& entry : it) {
      const auto& path = entry.path();
      if (path.extension() != ".json") continue;
      const std::string stem = path.stem().string();
      if (!base::is_valid_utf8(stem) || stem == "index" || known.contains(stem)) continue;
      const auto text = read_whole(path, nullptr);
      if (!text) {
        ++unreadable;
        continue;
      }
      if (base::trim_unicode_space(base::decode_utf8_lossy(*text)).empty()) {
        ++empty_files;
        continue;
      }
      auto meta = head_from_json(*text);
      if (!meta || meta->meta.id != stem) {
        ++unreadable;
        continue;
      }
      found.push_back(std::move(meta->meta));
    }
    if (!found.empty()) {
      for (const auto& entry : found) merge_into(list, entry);
      sort_and_dedup_index(list);
      std::vector<ConversationMeta> survivors;
      for (const auto& entry : found) {
        if (std::any_of(list.begin(), list.end(), [&](const ConversationMeta& m) { return m.id == entry.id; }))
          survivors.push_back(entry);
      }
      if (!survivors.empty()) {
        std::size_t with_content = 0;
        const ConversationMeta* newest = nullptr;
        for (const auto& s : survivors) {
          if (s.turn_count == 0) continue;
          ++with_content;
          if (!newest || s.updated_at >= newest->updated_at) newest = &s;
        }
        if (!newest) newest = &survivors.front();
        const std::string empty_note =
            empty_files ? fmt::format("，{} 个空文件已跳过", empty_files) : std::string();
        log::warn(kConversationIndexLog, fmt::format("会话索引对账：{} 个会话文件没记在索引里（{} 个有内容，最新有内容的"
                                       "是「{}」{} 条；{} 个读不出来{}），已补回",
                                       survivors.size(), with_content, newest->title,
                                       newest->turn_count, unreadable, empty_note));
        merge_save(survivors);
      }
    }
  }
  sort_and_dedup_index(list);
  return list;
}

std::vector<const ConversationMeta*> entries_for_agent(const std::vector<ConversationMeta>& list,
                                                       std::string_view agent_id) {
  std::vector<const ConversationMeta*> out;
  for (const auto& m : list) {
    if (m.agent_id == agent_id) out.push_back(&m);
  }
  stable_newest_first(out);
  return out;
}

std::vector<const ConversationMeta*> entries_for_project(const std::vector<ConversationMeta>& list,
                                                         std::string_view project_root) {
  const std::string root = normalize_project_root(project_root);
  std::vector<const ConversationMeta*> out;
  for (const auto& m : list) {
    if (normalize_project_root(m.project_root) == root) out.push_back(&m);
  }
  stable_newest_first(out);
  return out;
}

std::vector<const ConversationMeta*> conversations_for_agent(
    const std::vector<ConversationMeta>& list, std::string_view agent_id,
    std::optional<std::string_view> project_root) {
  const std::optional<std::string> root =
      project_root ? std::optional<std::string>(normalize_project_root(*project_root)) : std::nullopt;
  std::vector<const ConversationMeta*> out;
  for (const auto& m : list) {
    if (m.agent_id != agent_id) continue;
    const bool rootless = m.project_root.empty();
    if (rootless || (root && !root->empty() && normalize_project_root(m.project_root) == *root))
      out.push_back(&m);
  }
  stable_newest_first(out);
  return out;
}

std::vector<std::string> migrate_stale_project_root(std::vector<ConversationMeta>& list,
                                                    std::string_view old_root,
                                                    std::string_view new_root) {
  const std::string from = normalize_project_root(old_root);
  const std::string to = normalize_project_root(new_root);
  std::error_code ec;
  if (from.empty() || from == to) return {};
  if (std::filesystem::exists(std::filesystem::path(std::string(old_root)), ec) ||
      std::filesystem::exists(std::filesystem::path(from), ec))
    return {};
  std::vector<std::string> moved;
  const auto now = static_cast<std::int64_t>(base::unix_now_secs());
  for (auto& m : list) {
    if (normalize_project_root(m.project_root) != from) continue;
    m.project_root = to;
    m.updated_at = now;
    moved.push_back(m.id);
  }
  if (moved.empty()) return moved;
  save_index(list);
  for (const auto& id : moved) {
    if (auto snapshot = load_conversation_snapshot(id)) {
      snapshot->meta.project_root = to;
      (void)save_conversation_snapshot(*snapshot);
    }
  }
  log::info(kConversationIndexLog, fmt::format("已将 {} 个话题从失效路径 `{}` 迁移到 `{}`", moved.size(), old_root, new_root));
  return moved;
}

ZELT_RECORD_CODEC_DEFINE(ConversationIndex)

}  // namespace zelt::conversation
