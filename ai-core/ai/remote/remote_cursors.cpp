#include "ai/remote/remote_cursors.hpp"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {
namespace {

constexpr std::string_view kCursorTarget = "remote.cursor";
constexpr std::int64_t kMillisecondsFrom = 10000000000;

std::int64_t cursor_now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

// The lock for a writing operation, or nothing when it cannot be had (the change goes on unguarded
// rather than not at all).
std::optional<base::FileLock> lock_cursors_for_writing() {
  auto lock = lock_remote_cursors();
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

}  // namespace

Result<base::FileLock> lock_remote_cursors() {
  const auto path = remote_cursors_path();
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  return base::FileLock::lock(base::FileLock::sibling_lock_path(path));
}

CursorStore load_remote_cursors() {
  const auto bytes = base::read_file_bytes(remote_cursors_path());
  if (!bytes || !*bytes) return {};
  auto store = cursor_store_from_json(**bytes);
  if (!store) {
    log::warn(kCursorTarget, "远程游标文件解析失败（按空处理，旧文件保留）: " + store.error().message);
    return {};
  }
  return std::move(*store);
}

void save_remote_cursors(const CursorStore& store) {
  std::string text;
  try {
    text = cursor_store_to_text(store);
  } catch (const std::exception& e) {
    log::warn(kCursorTarget, std::string("远程游标序列化失败: ") + e.what());
    return;
  }
  if (auto written = base::atomic_write_str(remote_cursors_path(), text); !written)
    log::warn(kCursorTarget, "远程游标写入失败: " + written.error().message);
}

std::string remote_cursor_key(std::string_view channel, std::string_view account) {
  return std::string(channel) + ":" + base::sha256_hex_full(account).substr(0, 16);
}

void prune_seen_messages(CursorStore& store) {
  const std::int64_t oldest = cursor_now_secs() - kSeenMessageMaxAgeSecs;
  for (auto& [key, ids] : store.seen) {
    std::erase_if(ids, [oldest](const SeenMessage& seen) { return seen.at < oldest; });
    if (ids.size() > kSeenMessageLimit)
      ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(ids.size() - kSeenMessageLimit));
  }
  std::erase_if(store.seen, [](const auto& entry) { return entry.second.empty(); });
}

std::optional<std::string> get_remote_cursor(std::string_view channel, std::string_view account) {
  CursorStore store = load_remote_cursors();
  prune_seen_messages(store);
  const auto found = store.cursors.find(remote_cursor_key(channel, account));
  if (found == store.cursors.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

void set_remote_cursor(std::string_view channel, std::string_view account, std::string_view cursor) {
  if (cursor.empty()) return;
  const auto lock = lock_cursors_for_writing();
  CursorStore store = load_remote_cursors();
  prune_seen_messages(store);
  store.cursors[remote_cursor_key(channel, account)] = std::string(cursor);
  save_remote_cursors(store);
}

void clear_remote_cursor(std::string_view channel, std::string_view account) {
  const auto lock = lock_cursors_for_writing();
  CursorStore store = load_remote_cursors();
  if (store.cursors.erase(remote_cursor_key(channel, account)) == 0) return;
  prune_seen_messages(store);
  save_remote_cursors(store);
}

bool mark_remote_message_seen(std::string_view channel, std::string_view account, std::string_view message_id) {
  const std::string_view id = base::trim_unicode_space(message_id);
  if (id.empty()) return false;
  const auto lock = lock_cursors_for_writing();
  CursorStore store = load_remote_cursors();
  prune_seen_messages(store);
  auto& ids = store.seen[remote_cursor_key(channel, account)];
  bool seen_before = false;
  for (const SeenMessage& seen : ids)
    if (seen.id == id) seen_before = true;
  if (!seen_before) ids.push_back(SeenMessage{std::string(id), cursor_now_secs()});
  save_remote_cursors(store);
  return seen_before;
}

bool mark_callback_message_seen(std::string_view platform, std::string_view message_id) {
  return mark_remote_message_seen(platform, kCallbackSeenAccount, message_id);
}

std::optional<std::int64_t> unix_seconds_from_json(const nlohmann::json& value) {
  std::int64_t number = 0;
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto unsigned_value = value.get<std::uint64_t>();
      if (unsigned_value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      number = static_cast<std::int64_t>(unsigned_value);
    } else {
      number = value.get<std::int64_t>();
    }
  } else if (value.is_string()) {
    std::string_view text = base::trim_unicode_space(value.get_ref<const std::string&>());
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.starts_with('+')) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (number <= 0) return std::nullopt;
  return number > kMillisecondsFrom ? number / 1000 : number;
}

}  // namespace zelt::remote
