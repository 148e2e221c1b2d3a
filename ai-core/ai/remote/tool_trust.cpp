#include "ai/remote/tool_trust.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "ai/remote/remote_state_records.hpp"
#include "ai/session/remote_lookups.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

constexpr std::string_view kTrustTarget = "remote.tool_trust";

using BySource = decltype(session::RemoteTrustCounts::by_source);

// The lock file beside the store, waited for. Without it (it cannot be opened) the file access
// goes on unguarded rather than never.
std::optional<base::FileLock> lock_trust_file() {
  const auto path = remote_tool_trust_path();
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  auto lock = base::FileLock::lock(base::FileLock::sibling_lock_path(path));
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

// Removes the counts of tools with side effects, pooled ones included; how many went.
std::size_t drop_side_effect_counts(RemoteToolTrustStore& store) {
  const auto side_effect = [](const auto& entry) { return session::is_side_effect_tool(entry.first); };
  std::size_t removed = std::erase_if(store.skips_remaining, side_effect);
  for (auto& [source, uses] : store.sources) removed += std::erase_if(uses, side_effect);
  std::erase_if(store.sources, [](const auto& entry) { return entry.second.empty(); });
  return removed;
}

struct TrustFile {
  RemoteToolTrustStore store;
  std::size_t removed = 0;
};

// The file's store, cleaned; nothing when it is missing, unreadable, not UTF-8 or not a record.
std::optional<TrustFile> read_trust_file() {
  auto bytes = base::read_file_bytes(remote_tool_trust_path());
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return std::nullopt;
  auto store = remote_tool_trust_store_from_json(**bytes);
  if (!store) return std::nullopt;
  TrustFile file{std::move(*store), 0};
  file.removed = drop_side_effect_counts(file.store);
  return file;
}

BySource counts_of(const RemoteToolTrustStore& store) {
  BySource counts;
  for (const auto& [source, uses] : store.sources) counts[source].insert(uses.begin(), uses.end());
  return counts;
}

RemoteToolTrustStore store_of(const BySource& counts) {
  RemoteToolTrustStore store;
  for (const auto& [source, uses] : counts) store.sources[source].insert(uses.begin(), uses.end());
  return store;
}

// The first use of the process reads the file once. The caller holds the trust lock.
void ensure_loaded(session::RemoteTrustCounts& counts) {
  if (counts.loaded) return;
  counts.loaded = true;
  const auto lock = lock_trust_file();
  const auto file = read_trust_file();
  if (!file) return;
  if (file->removed > 0) {
    log::info(kTrustTarget, fmt::format("加载时清除 {} 条禁止信任的陈旧额度", file->removed));
    (void)save_remote_trust(file->store);
  }
  counts.by_source = counts_of(file->store);
}

// One change of one source's counts, written over what the file holds now (so the grants and
// spends of other processes stay), and the merged result kept in memory. `uses` set: the tool's new
// count; unset: the tool's count goes. `drop_side_effects`: the source's counts of tools with side
// effects go too. The caller holds the trust lock.
Result<void> save_change(session::RemoteTrustCounts& counts, std::string_view source, std::string_view tool,
                         std::optional<std::uint32_t> uses, bool drop_side_effects) {
  const auto lock = lock_trust_file();
  auto file = read_trust_file();
  RemoteToolTrustStore merged = file ? std::move(file->store) : store_of(counts.by_source);
  // The pooled form grants nobody anything; it is not written again.
  merged.skips_remaining.clear();
  auto& of_source = merged.sources[std::string(source)];
  if (uses && *uses > 0)
    of_source.insert_or_assign(std::string(tool), *uses);
  else
    of_source.erase(std::string(tool));
  if (drop_side_effects)
    std::erase_if(of_source, [](const auto& entry) { return session::is_side_effect_tool(entry.first); });
  if (of_source.empty()) merged.sources.erase(std::string(source));
  counts.by_source = counts_of(merged);
  return save_remote_trust(merged);
}

bool has_source(std::string_view source) { return !base::trim_unicode_space(source).empty(); }

// The count `source` keeps for `name`, or null. The caller holds the trust lock.
std::uint32_t* find_count(session::RemoteTrustCounts& counts, std::string_view source, std::string_view name) {
  ensure_loaded(counts);
  const auto of_source = counts.by_source.find(source);
  if (of_source == counts.by_source.end()) return nullptr;
  const auto found = of_source->second.find(name);
  return found == of_source->second.end() ? nullptr : &found->second;
}

}  // namespace

std::filesystem::path remote_tool_trust_path() { return base::data_dir() / "ai" / "remote_tool_trust.json"; }

RemoteToolTrustStore load_remote_trust() {
  auto file = read_trust_file();
  return file ? std::move(file->store) : RemoteToolTrustStore{};
}

Result<void> save_remote_trust(const RemoteToolTrustStore& store) {
  const auto path = remote_tool_trust_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(Error::format("创建目录失败: {}", ec.message()));
  std::string text;
  try {
    text = record::to_text_pretty(store);
  } catch (const std::exception& e) {
    return std::unexpected(Error::format("序列化失败: {}", e.what()));
  }
  if (auto written = base::atomic_write_str(path, text); !written)
    return std::unexpected(Error::format("写入失败: {}", written.error().message));
  return {};
}

bool grant_remote_trust(session::RemoteRuntime& runtime, std::string_view source, std::string_view tool,
                        std::uint32_t uses) {
  if (!has_source(source)) return false;
  const std::string name(tools::normalize_legacy_tool_name(tool));
  const std::uint32_t granted = std::min(uses, kMaxRemoteTrustUses);
  const bool side_effects = session::is_side_effect_tool(name);
  auto& trust = runtime.tool_trust;
  std::lock_guard lock(trust.mu);
  ensure_loaded(trust.value);
  if (uses > 0 && !side_effects) {
    trust.value.by_source[std::string(source)].insert_or_assign(name, granted);
    if (auto saved = save_change(trust.value, source, name, granted, false); saved)
      log::info(kTrustTarget, fmt::format("远程工具 `{}` 已信任，接下来 {} 次免确认", name, granted));
    else
      log::warn(kTrustTarget, fmt::format("保存远程工具信任失败: {}", saved.error().message));
    return true;
  }
  if (side_effects)
    log::warn(kTrustTarget, fmt::format("拒绝信任高风险工具 `{}`（远程信任池禁止写/壳/MCP/落盘/桌面控制）", name));
  const auto found = trust.value.by_source.find(source);
  if (found == trust.value.by_source.end()) return false;
  const bool stale = std::ranges::any_of(found->second, [&](const auto& entry) {
    return entry.first == name || session::is_side_effect_tool(entry.first);
  });
  if (stale) (void)save_change(trust.value, source, name, std::nullopt, true);
  return false;
}

bool consume_remote_trust(session::RemoteRuntime& runtime, std::string_view source, std::string_view tool) {
  if (!has_source(source) || !session::remote_channel_active(runtime) || session::is_side_effect_tool(tool))
    return false;
  const std::string name(tools::normalize_legacy_tool_name(tool));
  auto& trust = runtime.tool_trust;
  std::lock_guard lock(trust.mu);
  std::uint32_t* count = find_count(trust.value, source, name);
  if (count == nullptr) return false;
  if (*count == 0) {
    trust.value.by_source.find(source)->second.erase(name);
    return false;
  }
  const std::uint32_t left = *count - 1;
  if (auto saved = save_change(trust.value, source, name, left, false); !saved)
    log::warn(kTrustTarget, fmt::format("保存远程工具信任失败: {}", saved.error().message));
  return true;
}

bool tool_flag_lookup(session::RemoteRuntime& runtime, std::string_view source, std::string_view tool) {
  if (!has_source(source) || session::is_side_effect_tool(tool)) return false;
  const std::string_view name = tools::normalize_legacy_tool_name(tool);
  auto& trust = runtime.tool_trust;
  std::lock_guard lock(trust.mu);
  const std::uint32_t* count = find_count(trust.value, source, name);
  return count != nullptr && *count > 0;
}

}  // namespace zelt::remote
