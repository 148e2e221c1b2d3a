// The one way a secret enters the vault, whether a user adds it, a tool generates it or a
// detector finds it in text: `vault_register_secret` completes the entry that already holds the
// value or creates one under an id derived from the value. Around it: the per-thread secret
// scope (where the text under scan came from, and whether detected secrets may be vaulted), the
// process-wide set of known configured secrets that detection leaves alone, and the bounded
// queue of notices about newly vaulted detected secrets that the remote channels drain.
//
// Detected secrets are vaulted as not usable by the AI: a text the agent reads (a web page, a
// file, a tool's output) may be written by someone else, and a reference to a value planted
// there must not be expanded into the next tool call. Only the user lets the AI use an entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::secret_guard {

// The calling thread's secret scope. It is kept with the log (log/secret_hooks.hpp), which
// redacts its lines under a scope of its own, so there is one copy per thread.
struct SecretScope {
  std::optional<std::string> label;  // the origin of the text, e.g. "助手回复"; none when unset
  bool no_register = false;          // mask detected secrets but never vault them
  bool operator==(const SecretScope&) const = default;
};

SecretScope thread_secret_scope();

// Replaces the calling thread's scope.
void set_thread_secret_scope(const SecretScope& scope);

// Sets the thread's scope for its lifetime and puts the previous one back when it ends. Guards
// nest. Not movable; create it on the thread whose scope it sets.
class SecretScopeGuard {
 public:
  SecretScopeGuard(std::string_view label, bool no_register);
  ~SecretScopeGuard();
  SecretScopeGuard(const SecretScopeGuard&) = delete;
  SecretScopeGuard& operator=(const SecretScopeGuard&) = delete;
  const SecretScope& previous() const { return previous_; }

 private:
  SecretScope previous_;
};

// The guard for `label` (blank after trimming: no label) and `no_register`.
[[nodiscard]] inline SecretScopeGuard secret_scope_guard(std::string_view label, bool no_register) {
  return SecretScopeGuard(label, no_register);
}

// "来自 {where}", or "来自 {where}（{label}）" when the thread's scope has a label.
std::string detection_note(std::string_view where);

// "sg_" and the first 12 lower-case hexadecimal digits of the SHA-256 of `value`.
std::string vault_entry_id(std::string_view value);

struct SecretRegistration {
  std::string id;
  bool created = false;
};

// Registers `value`: an entry holding it already gets the given username, note and category
// where its own are empty (saved only when something was filled in); otherwise a new entry is
// created (`created_at` now, no hits) and saved, and "新秘密入保险箱 id=… kind=… source=…" is
// logged. A new entry is usable by the AI unless its kind is "manual" or its source
// "detected"; an existing entry's flag is never changed here. Never logs or returns the value.
SecretRegistration vault_register_secret(std::string_view value, std::string_view kind,
                                         std::string_view source, std::string_view username,
                                         std::string_view note, std::string_view category);

// Adds a configured secret (trimmed; blank ones ignored) to the known-secret set: it never
// enters the vault, and the masking of the log and of texts replaces it wherever it occurs.
void register_known_secret(std::string_view value);
// Exact, case-sensitive membership.
bool is_known_secret(std::string_view value);
// Changes whenever a value joins the known-secret set.
std::uint64_t known_secrets_generation();
// The known secrets of at least `min_len` bytes that occur in `text`, longest first.
std::vector<std::string> known_secrets_in(std::string_view text, std::uint64_t min_len);

// Registers an automatically detected value with source "detected", unless it is a known
// configured secret, a dummy value (`is_dummy_secret_value`) or the thread's scope forbids it.
// Gives the entry id (also of an entry that held the value already), or an empty text when
// nothing was registered. A new entry queues a detection notice.
std::string register_detected_secret(std::string_view value, std::string_view kind, std::string_view note);

struct DetectionNotice {
  std::string id;
  std::string kind;
  bool operator==(const DetectionNotice&) const = default;
};

inline constexpr std::size_t kDetectionNoticeLimit = 32;

// Queues a notice; with 32 queued, the oldest is dropped first.
void push_detection_notice(std::string_view id, std::string_view kind);
// Every queued notice in arrival order; the queue is left empty. The remote runtime calls it
// while it composes a remote turn's reply. The queue's lock is held only to swap the queue with
// an empty one, so producers wait no longer than that.
std::vector<DetectionNotice> take_secret_notices();

}  // namespace zelt::secret_guard
