#include "ai/inbox/inbox_registry.hpp"

#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_queue.hpp"
#include "ai/inbox/inbox_settings.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::inbox {

namespace {

constexpr const char* kShadowTarget = "inbox.shadow";
constexpr std::uint64_t kMinuteMs = 60000;

struct Registry {
  std::mutex mu;
  std::map<std::string, InboxStore, std::less<>> stores;  // guarded by mu
  // Why the registry is broken: the failure of a body that held the lock. Guarded by mu.
  std::optional<std::string> broken;
  base::WallClock clock = base::system_wall_clock();  // guarded by mu
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::uint64_t now_locked(const Registry& r) { return base::unix_time_millis_at(r.clock()); }

bool has_open_entry(const InboxStore& store) {
  for (const auto& [id, entry] : store.entries)
    if (entry.status == InboxStatus::Pending || entry.status == InboxStatus::Claimed) return true;
  return false;
}

// The registry's store of `key`, opened and held when it is new; null after the WARN that says
// why not. The registry lock is held.
InboxStore* get_or_open(Registry& r, const std::filesystem::path& folder, const std::string& key,
                        const InboxSettings& settings) {
  if (auto it = r.stores.find(key); it != r.stores.end()) {
    apply_inbox_settings(it->second, settings);
    it->second.clock = r.clock;
    return &it->second;
  }
  if (r.stores.size() >= kMaxHeldInboxes) {
    std::erase_if(r.stores, [](const auto& item) { return !has_open_entry(item.second); });
    if (r.stores.size() >= kMaxHeldInboxes) {
      ZELT_LOG_WARN(kShadowTarget, "inbox 活跃会话达到上限 {}，拒绝 {}", kMaxHeldInboxes, key);
      return nullptr;
    }
  }
  auto opened = open_inbox_store(folder, key, r.clock);
  if (!opened) {
    ZELT_LOG_WARN(kShadowTarget, "打开 {} 失败: {}", key, opened.error().text());
    return nullptr;
  }
  apply_inbox_settings(*opened, settings);
  // A store that has just been opened is compacted once before it is held.
  compact_inbox_if_due(*opened, now_locked(r));
  return &r.stores.emplace(key, std::move(*opened)).first->second;
}

void report_broken(const Registry& r) { ZELT_LOG_WARN(kShadowTarget, "registry 锁中毒: {}", *r.broken); }

// Runs `work` with the registry lock held; a throw breaks the registry. False when the registry
// was or became broken.
template <typename Work>
bool run_locked(Registry& r, Work&& work) {
  try {
    work();
    return true;
  } catch (const std::exception& failure) {
    r.broken = fmt::format("上次持有者失败: {}", failure.what());
  } catch (...) {
    r.broken = "上次持有者失败";
  }
  report_broken(r);
  return false;
}

}  // namespace

std::string inbox_registry_key(std::string_view conversation_key) {
  const std::string_view trimmed = base::trim_unicode_space(conversation_key);
  return trimmed.empty() ? std::string("default") : std::string(trimmed);
}

bool with_inbox_store(std::string_view conversation_key, const std::function<void(InboxStore&)>& body,
                      StoreCompaction compaction) {
  const auto folder = installed_inbox_folder();
  if (!folder) return false;
  const InboxSettings settings = inbox_settings_snapshot();
  const std::string key = inbox_registry_key(conversation_key);
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (r.broken) {
    report_broken(r);
    return false;
  }
  bool done = false;
  const bool intact = run_locked(r, [&] {
    InboxStore* store = get_or_open(r, *folder, key, settings);
    if (!store) return;
    if (compaction == StoreCompaction::Run) compact_inbox_if_due(*store, now_locked(r));
    body(*store);
    done = true;
  });
  return intact && done;
}

std::vector<ConvertedSteer> expire_inbox_steers(std::uint64_t ttl_ms) {
  std::vector<ConvertedSteer> converted;
  if (ttl_ms == 0 || !durable_inbox_installed()) return converted;
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (r.broken) return converted;
  run_locked(r, [&] {
    const std::uint64_t now = now_locked(r);
    for (auto& [key, store] : r.stores) {
      std::vector<InboxEntry> due;
      for (const auto& [id, entry] : store.entries) {
        if (entry.status != InboxStatus::Pending || entry.kind != InboxKind::Steer) continue;
        const std::uint64_t age = now > entry.created_at_unix_ms ? now - entry.created_at_unix_ms : 0;
        if (age >= ttl_ms) due.push_back(entry);
      }
      for (const InboxEntry& steer : due) {
        NewInboxEntry followup;
        followup.text = steer.text;
        followup.source = steer.source;
        followup.attachments = steer.attachments;
        followup.team_id = steer.team_id;
        followup.target_agent = steer.target_agent;
        followup.priority = steer.priority;
        followup.kind = InboxKind::Followup;
        followup.idempotency_key = fmt::format("ttl:{}", steer.id);
        if (!enqueue_inbox_entry(store, followup)) continue;
        if (!discard_inbox_entry(store, steer.id, "steer_ttl_expired")) continue;
        converted.push_back({key, steer.source, steer.text});
      }
    }
  });
  if (!converted.empty())
    ZELT_LOG_WARN("inbox.steer.ttl_expired", "{} pending Steer(s) timed out ({} min); converted to Followup",
                  converted.size(), ttl_ms / kMinuteMs);
  return converted;
}

std::optional<InboxEntry> undo_latest_inbox_correction(std::string_view conversation_id) {
  std::optional<InboxEntry> undone;
  with_inbox_store(conversation_id, [&](InboxStore& store) {
    const InboxEntry* newest = nullptr;
    for (const auto& [id, entry] : store.entries) {
      if (entry.status != InboxStatus::Pending || !entry.correction_undo) continue;
      if (!newest || entry.created_at_unix_ms > newest->created_at_unix_ms) newest = &entry;
    }
    if (!newest) return;
    auto restored = undo_inbox_correction(store, newest->id);
    if (!restored) return;
    ZELT_LOG_INFO("inbox.correction_undone", "source={} id={}", restored->source, restored->id);
    undone = std::move(*restored);
  });
  return undone;
}

void clear_inbox_registry() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.stores.clear();
  r.broken.reset();
}

std::size_t held_inbox_count() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  return r.stores.size();
}

void set_inbox_registry_clock(base::WallClock clock) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.clock = std::move(clock);
}

std::uint64_t inbox_registry_now_ms() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  return now_locked(r);
}

}  // namespace zelt::inbox
