// What the remote chat channels ask of the session pool and its sessions: whether a tool counts
// as having side effects (for remote tool trust), the pool's per-source tables, and cancelling
// or pre-empting a source's running turn. Each table lookup holds that table's mutex alone and
// never while a command is sent. Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ai/session/remote_runtime.hpp"

namespace zelt::session {

// The environment variable naming tools that never count as having side effects.
inline constexpr std::string_view kRemoteTrustAllowVariable = "PELORA_REMOTE_TRUST_ALLOW";
// How long a remote turn may show no progress before a new message from its source pre-empts it.
inline constexpr std::chrono::seconds kStaleRemoteTurn{90};

// The allow set of a variable's value: split at commas, trimmed, empty names dropped, legacy names
// renamed.
std::set<std::string, std::less<>> parse_remote_trust_allow(std::string_view value);

// Whether `name` has side effects, with `allow` as the allow set: a listed tool, a custom tool or a
// catalogue tool of kind AppControl or Shell, unless the allow set names it.
bool is_side_effect_tool(std::string_view name, const std::set<std::string, std::less<>>& allow);
// The same with the allow set read from the environment once per process.
bool is_side_effect_tool(std::string_view name);

// Reads of the runtime's phase table: whether a turn of the source waits for a typed answer on a
// confirmation channel (the answer then goes through deliver_reply instead of starting a turn),
// and whether the source holds a pending latch.
bool remote_confirm_pending(const RemoteRuntime& runtime, std::string_view source);
bool remote_input_latch_pending(const RemoteRuntime& runtime, std::string_view source);
void mark_remote_source_pooled(RemoteRuntime& runtime, std::string_view source);

// Sets the cancel flag of the source's running turn and sends Cancel to the source's registered
// turn (a send to an ended driver is ignored). A session resting in the pool has nothing to cancel.
void cancel_remote_turn(RemoteRuntime& runtime, std::string_view source);

// The busy map. A busy entry whose last progress is more than kStuckRemoteTurn old is stuck;
// "more than" is strict, exactly 180 s is not yet over.
inline constexpr std::chrono::seconds kStuckRemoteTurn{180};

// Makes a new busy entry for `source` (started = last progress = `now`), replacing an older one,
// and gives its owner token.
BusyOwnerToken mark_remote_busy(RemoteRuntime& runtime, std::string_view source,
                                std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// Sets the last progress of the source's entry, when it has one.
void touch_remote_busy(RemoteRuntime& runtime, std::string_view source,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// Removes the source's entry only while it carries `owner` (the same object, not an equal one),
// so that a turn that ends late leaves a newer turn's entry alone. True when removed.
bool remove_remote_turn_if_current(RemoteRuntime& runtime, std::string_view source, const BusyOwnerToken& owner);
// The busy test of inbound handling: false without an entry; an entry stuck at `now` is dropped
// with WARN "回合已 180s 无进展（视为挂死），清除忙状态: {source}" (ai.remote_busy) and answered
// false; true otherwise.
bool clear_stuck_remote_busy(RemoteRuntime& runtime, std::string_view source,
                             std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// When the source's entry has shown no progress for more than kStaleRemoteTurn at `now`: sets its
// cancel flag, removes it and logs WARN "回合已 {}s 无进展（共跑 {}s），用户开口即抢占：…" with the
// whole idle seconds and the total running time in seconds with a fraction (ai.remote_busy). True
// when it was pre-empted.
bool preempt_stalled_busy_entry(RemoteRuntime& runtime, std::string_view source,
                                std::chrono::steady_clock::time_point now);
// preempt_stalled_busy_entry, then Cancel to the source's registered turn when it answered true.
bool preempt_stalled_remote_turn(RemoteRuntime& runtime, std::string_view source,
                                 std::chrono::steady_clock::time_point now);

}  // namespace zelt::session
