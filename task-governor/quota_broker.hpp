// The cross-process quota broker: limits that hold across every agent process on one data
// directory. Each unit of limited work holds a claim file in "ai/governor/claims" while it runs;
// a claim of a kind and key is granted only while fewer claims of that kind and key exist than
// the limit. Claims of processes that died and claims older than 1800 s are swept by the next
// process that asks. Beside the claims, each process that runs interactive turns keeps a beat
// file with its count of running turns, so every process can tell whether a person is being
// served anywhere.
//
// Claim attempts serialise on an exclusive flock of "broker.lock", waited for without a limit:
// never call the claiming functions on a network thread. The switch ZELT_GOVERNOR_CROSS_PROCESS
// ("0", "false", "off", trimmed, any case) turns the provider and MCP claims and the beats off;
// it is read anew at every use. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"

namespace zelt::governor {

struct Claim;  // claim_records.hpp

// A claim while it is held: releasing it (or dropping the guard) deletes its file, errors ignored.
class ClaimGuard {
 public:
  explicit ClaimGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ClaimGuard(ClaimGuard&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ClaimGuard& operator=(ClaimGuard&& other) noexcept;
  ClaimGuard(const ClaimGuard&) = delete;
  ClaimGuard& operator=(const ClaimGuard&) = delete;
  ~ClaimGuard() { release(); }

  void release();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;  // empty once released
};

// Claims older than this are swept whoever holds them (seconds).
inline constexpr std::int64_t kClaimMaxAgeSecs = 1800;
// Beats this old or older are swept and no longer summed (seconds).
inline constexpr std::int64_t kBeatMaxAgeSecs = 601;
// The pause between two claim attempts while no slot is free.
inline constexpr std::chrono::milliseconds kClaimRetryPause{200};

// The switch: false when ZELT_GOVERNOR_CROSS_PROCESS, trimmed and lower-cased, is "0", "false" or
// "off"; true otherwise (also when unset, empty or not valid UTF-8).
bool cross_process_enabled();

// "ai/governor" under the data directory (it need not exist).
std::filesystem::path governor_dir();

// One claim attempt under broker.lock: sweeps dead and old claims and old beats, counts the
// claims of exactly `kind` and `key`, and creates a claim when fewer than `limit` exist. Nothing
// when `limit` is 0 or no slot is free; an error when the folders cannot be made, the lock cannot
// be taken or the claim cannot be written. Does not look at the switch. Blocks on broker.lock.
Result<std::optional<ClaimGuard>> try_claim(const std::filesystem::path& dir, std::string_view kind,
                                            std::string_view key, std::uint32_t limit);

// try_claim until a claim is granted, an error comes, or `time_limit` has passed (the first
// attempt is always made); retries pause kClaimRetryPause without holding the lock.
Result<std::optional<ClaimGuard>> wait_for_claim(const std::filesystem::path& dir, std::string_view kind,
                                                 std::string_view key, std::uint32_t limit,
                                                 std::chrono::milliseconds time_limit);

// The provider claim of one background provider call: kind "provider", key "global", limit
// `requested` − `reserved` (at least 0) while an interactive turn runs anywhere, else
// `requested`. Waits up to `time_limit`; nothing when the switch is off, on a broker failure
// (logged WARN "ai.governor") or at the time limit (logged WARN): the call then goes ahead.
std::optional<ClaimGuard> claim_provider_slot(std::uint32_t requested, std::uint32_t reserved,
                                              std::chrono::seconds time_limit);

// The claim of one MCP connection: kind "mcp" with `key`, waiting up to `time_limit`. Nothing
// when the switch is off, on a broker failure (logged WARN) or at the time limit (silently).
std::optional<ClaimGuard> claim_mcp_slot(std::string_view key, std::uint32_t limit,
                                         std::chrono::milliseconds time_limit);

// Writes this process's beat file "interactive-<pid>.json" with `count`. Failures are ignored.
void write_interactive_beat(const std::filesystem::path& dir, std::uint64_t count);

// The sum of the counts of the beats in `dir` younger than kBeatMaxAgeSecs (this process's
// included); unreadable entries are skipped, an unlistable folder gives 0. Takes no lock.
std::uint64_t sum_interactive_beats(const std::filesystem::path& dir);

// Reads one claim file.
Result<Claim> read_claim(const std::filesystem::path& path);

// HOSTNAME when set and valid UTF-8, else COMPUTERNAME, else the system's host name
// (gethostname), else "" (used untrimmed).
std::string local_host_name();

// Whether process `pid` runs: exactly that id in the system's process table; 0 is never alive.
bool process_alive(std::uint32_t pid);

// {"enabled", "local_interactive_turns", "interactive_turns", "claims": [{kind, key, pid,
// age_secs}, ...]} for status replies.
nlohmann::json cross_process_snapshot();

// The claim file's name: the kind with every character other than an ASCII letter, digit or "-"
// replaced by "_", the first 24 hex characters of the key's SHA-256, the pid, `created_at` and
// `sequence`, joined by "-", then ".json".
std::string claim_file_name(std::string_view kind, std::string_view key, std::uint32_t pid,
                            std::int64_t created_at, std::uint64_t sequence);

}  // namespace zelt::governor
