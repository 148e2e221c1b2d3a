#include "ai/secret_guard/secret_registration.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "ai/secret_guard/guard_log.hpp"
#include "ai/secret_guard/secret_filters.hpp"
#include "ai/secret_guard/vault_store.hpp"
#include "base/hash.hpp"
#include "base/time.hpp"
#include "log/secret_hooks.hpp"
#include "base/utf8.hpp"

namespace zelt::secret_guard {
namespace {

struct KnownSecrets {
  std::mutex mu;
  std::set<std::string, std::less<>> values;  // guarded by mu
  std::uint64_t generation = 0;               // guarded by mu; counts the values added
};

KnownSecrets& known_secrets() {
  static KnownSecrets* set = new KnownSecrets();
  return *set;
}

struct NoticeQueue {
  std::mutex mu;
  std::deque<DetectionNotice> notices;  // guarded by mu
};

NoticeQueue& notice_queue() {
  static NoticeQueue* queue = new NoticeQueue();
  return *queue;
}

// Fills the empty metadata of an entry that holds the value already; true when it changed.
bool complete_entry(VaultEntry& entry, std::string_view username, std::string_view note,
                    std::string_view category) {
  bool changed = false;
  const auto fill = [&](std::string& field, std::string_view given) {
    if (!given.empty() && field.empty()) {
      field = std::string(given);
      changed = true;
    }
  };
  fill(entry.username, username);
  fill(entry.note, note);
  fill(entry.category, category);
  return changed;
}

VaultEntry* entry_with_value(SecretVault& vault, std::string_view value) {
  for (auto& e : vault.entries)
    if (e.value == value) return &e;
  return nullptr;
}

}  // namespace

SecretScope thread_secret_scope() {
  const auto scope = log::thread_secret_scope();
  return SecretScope{scope.owner, scope.flag};
}

void set_thread_secret_scope(const SecretScope& scope) {
  log::set_thread_secret_scope(log::SecretScope{scope.label, scope.no_register});
}

SecretScopeGuard::SecretScopeGuard(std::string_view label, bool no_register) {
  const auto previous = log::secret_scope_guard(label, no_register);
  previous_ = SecretScope{previous.owner, previous.flag};
}

SecretScopeGuard::~SecretScopeGuard() { set_thread_secret_scope(previous_); }

std::string detection_note(std::string_view where) {
  const auto scope = thread_secret_scope();
  if (scope.label) return fmt::format("来自 {}（{}）", where, *scope.label);
  return fmt::format("来自 {}", where);
}

std::string vault_entry_id(std::string_view value) {
  return "sg_" + base::sha256_hex_full(value).substr(0, 12);
}

SecretRegistration vault_register_secret(std::string_view value, std::string_view kind,
                                         std::string_view source, std::string_view username,
                                         std::string_view note, std::string_view category) {
  {
    VaultFrame frame;
    auto& vault = frame.vault();
    if (VaultEntry* existing = entry_with_value(vault, value)) {
      std::string id = existing->id;  // a save replaces the entries
      if (complete_entry(*existing, username, note, category)) save_secret_vault(vault);
      return {std::move(id), false};
    }
  }
  const std::string id = vault_entry_id(value);
  {
    VaultFrame frame;
    auto& vault = frame.vault();
    // Another thread may have registered the same value while the lock was let go.
    if (VaultEntry* existing = entry_with_value(vault, value)) {
      std::string id = existing->id;  // a save replaces the entries
      if (complete_entry(*existing, username, note, category)) save_secret_vault(vault);
      return {std::move(id), false};
    }
    VaultEntry entry;
    entry.id = id;
    entry.value = std::string(value);
    entry.kind = std::string(kind);
    entry.source = std::string(source);
    entry.created_at = std::to_string(base::unix_now_secs());
    entry.username = std::string(username);
    entry.note = std::string(note);
    entry.category = std::string(category);
    entry.ai_usable = kind != kKindManual && source != kSourceDetected;
    vault.entries.push_back(std::move(entry));
    rebuild_redaction_index(vault);
    save_secret_vault(vault);
  }
  guard_info(kVaultTarget, fmt::format("新秘密入保险箱 id={} kind={} source={}", id, kind, source));
  return {id, true};
}

void register_known_secret(std::string_view value) {
  const auto trimmed = base::trim_unicode_space(value);
  if (trimmed.empty()) return;
  auto& set = known_secrets();
  std::lock_guard lock(set.mu);
  if (set.values.emplace(trimmed).second) ++set.generation;
}

std::uint64_t known_secrets_generation() {
  auto& set = known_secrets();
  std::lock_guard lock(set.mu);
  return set.generation;
}

bool is_known_secret(std::string_view value) {
  auto& set = known_secrets();
  std::lock_guard lock(set.mu);
  return set.values.find(value) != set.values.end();
}

std::vector<std::string> known_secrets_in(std::string_view text, std::uint64_t min_len) {
  std::vector<std::string> found;
  {
    auto& set = known_secrets();
    std::lock_guard lock(set.mu);
    for (const auto& value : set.values)
      if (value.size() >= min_len && text.find(value) != std::string_view::npos) found.push_back(value);
  }
  // A longer value that holds a shorter one is replaced first, so it is masked whole.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return found;
}

std::string register_detected_secret(std::string_view value, std::string_view kind, std::string_view note) {
  if (is_known_secret(value) || is_dummy_secret_value(value)) return {};
  if (thread_secret_scope().no_register) return {};
  const auto registration = vault_register_secret(value, kind, kSourceDetected, "", note, "");
  if (registration.created) push_detection_notice(registration.id, kind);
  return registration.id;
}

void push_detection_notice(std::string_view id, std::string_view kind) {
  auto& queue = notice_queue();
  std::lock_guard lock(queue.mu);
  if (queue.notices.size() >= kDetectionNoticeLimit) queue.notices.pop_front();
  queue.notices.push_back({std::string(id), std::string(kind)});
}

std::vector<DetectionNotice> take_secret_notices() {
  auto& queue = notice_queue();
  std::deque<DetectionNotice> taken;
  {
    std::lock_guard lock(queue.mu);
    taken.swap(queue.notices);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

}  // namespace zelt::secret_guard
