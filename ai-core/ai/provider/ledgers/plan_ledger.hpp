// The plan ledger: the file that keeps the truth about plan quotas across the processes that load
// and save the configuration (server, terminal chat, panel), each with its own copy. It holds per
// API profile the quota state (tokens used, start of the window) and per day and profile a
// history of tokens, estimated cost and calls for the last 90 days: `plan_ledger.json` in the `ai`
// folder of the data directory, guarded by `plan_ledger.lock` beside it.
//
// Touched at four moments: the configuration loader copies the ledger's quota state into the
// loaded configuration (`apply_plan_ledger_to_config`), the saver merges the configuration's quota
// state back (`sync_plan_ledger_from_config`), every model call on a profile with a quota adds its
// tokens and cost to the day's history through an in-memory buffer written at most every 5 s
// (`record_plan_usage`), and a call that advanced a quota writes the new used-token count when it
// crossed a granularity step (`record_plan_quota_usage`).
//
// Nothing here fails towards its caller: errors are logged as warnings under "ai.plan_ledger" and
// the system goes on; a failed history write keeps its rows in memory for the next flush. Every
// read-modify-write of the file happens under an exclusive lock of `plan_ledger.lock`, which is
// waited for (up to a bound), and the file is replaced atomically. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/config/api_profile.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"
#include "base/time.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::provider {

// The quota state of one API profile on disk.
struct LedgerEntry {
  std::uint64_t used_tokens = 0;
  std::uint64_t window_started_at = 0;  // Unix seconds
  std::uint64_t updated_at = 0;         // Unix seconds of the last change
  bool operator==(const LedgerEntry&) const = default;
};

constexpr auto record_fields(record::of<LedgerEntry>) {
  using R = LedgerEntry;
  using record::field;
  return record::describe<R>("LedgerEntry", record::defaults, field("used_tokens", &R::used_tokens),
                             field("window_started_at", &R::window_started_at),
                             field("updated_at", &R::updated_at));
}

// One day's usage of one profile; at most one per (day, profile_id). Sums saturate.
struct HistoryEntry {
  std::string day;  // "%Y-%m-%d", local date
  std::string profile_id;
  std::uint64_t tokens = 0;
  std::uint64_t cost_micros = 0;  // estimated cost in millionths of a US dollar
  std::uint64_t calls = 0;
  bool operator==(const HistoryEntry&) const = default;
};

constexpr auto record_fields(record::of<HistoryEntry>) {
  using R = HistoryEntry;
  using record::field;
  return record::describe<R>("HistoryEntry", field("day", &R::day),
                             field("profile_id", &R::profile_id), field("tokens", &R::tokens),
                             field("cost_micros", &R::cost_micros), field("calls", &R::calls));
}

// The content of `plan_ledger.json`. Each key may be missing (`version` then reads 0); every
// write stores `version` 1.
struct LedgerFile {
  std::uint32_t version = 0;
  std::map<std::string, LedgerEntry> profiles;  // by profile id, in byte order
  std::vector<HistoryEntry> history;
  bool operator==(const LedgerFile&) const = default;
};

constexpr auto record_fields(record::of<LedgerFile>) {
  using R = LedgerFile;
  using record::field;
  return record::describe<R>("LedgerFile", record::defaults, field("version", &R::version),
                             field("profiles", &R::profiles), field("history", &R::history));
}

// The data directory's "ai/plan_ledger.json"; the lock file is "plan_ledger.lock" beside it.
std::filesystem::path plan_ledger_path();
std::filesystem::path plan_ledger_lock_path(const std::filesystem::path& ledger);

// Reads the ledger; a missing file gives an empty one, an unreadable one is copied aside as
// "plan_ledger.json.corrupt.bak" with one warning and gives an empty one (the bad file stays until
// the next write replaces it). Never fails.
LedgerFile load_plan_ledger(const std::filesystem::path& path);

// The ledger's text: pretty JSON with two-space indentation, keys in declaration order.
std::string serialize_plan_ledger_file(const LedgerFile& ledger);

// The local calendar date of Unix time `unix_secs` as "%Y-%m-%d"; "1970-01-01" when it cannot be
// represented.
std::string ledger_day_key(std::uint64_t unix_secs);

// The tokens a call counts against `quota`: round(multiplier × tokens) when the multiplier is a
// positive finite number, else `tokens`.
std::uint64_t plan_quota_tokens(const config::PlanQuota& quota, std::uint64_t tokens);

// The step in which quota reports are written: 1 below a limit of 100, else the smaller of
// limit / 100 and 10000.
std::uint64_t plan_quota_granularity(std::uint64_t limit_tokens);

// Starts or renews the quota's window at `now`: with `window_hours` > 0, an unstarted window
// starts now, and an ended one (now ≥ start + hours × 3600) starts now with 0 used tokens.
void roll_plan_window(config::PlanQuota& quota, std::uint64_t now);

// The clocks and the lock bound of a ledger; tests pass their own.
struct PlanLedgerClocks {
  // Names days and stamps `updated_at`.
  base::WallClock wall = base::system_wall_clock();
  // Measures the interval between history writes.
  std::function<std::chrono::steady_clock::time_point()> steady = [] {
    return std::chrono::steady_clock::now();
  };
  // How long a write waits for another holder of the lock before it gives up (and keeps its
  // data for a later attempt).
  std::chrono::milliseconds lock_wait = std::chrono::seconds(60);
};

// One ledger file with its pending-usage buffer and its quota-write cache.
class PlanLedger {
 public:
  explicit PlanLedger(std::filesystem::path path, PlanLedgerClocks clocks = {});
  PlanLedger(const PlanLedger&) = delete;
  PlanLedger& operator=(const PlanLedger&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Copies the ledger's quota state into every profile whose plan is enabled with a limit, then
  // rolls its window at now (`roll_plan_window`). A ledger without profile entries changes
  // nothing. Reads without the lock; writes nothing.
  void apply_to_profiles(std::vector<config::ApiProfile>& profiles) const;

  // Writes pending usage, then makes the ledger's profile entries those of the profiles that
  // carry a plan (an older window on the configuration's side leaves the ledger's entry; equal
  // windows keep the larger count; a newer window wins), dropping entries of profiles without a
  // plan; their history stays. Writes only when the entries changed. Warns "flush failed: {}".
  void sync_from_profiles(const std::vector<config::ApiProfile>& profiles);

  // Adds a call's tokens and cost (US dollars, rounded to millionths, negative as 0) to the
  // pending row of (`ledger_day_key(now)`, profile); writes the pending rows when 5 s or more
  // have passed since the last write. A call with 0 tokens and no positive cost leaves no trace.
  void record_usage(std::string_view profile_id, std::uint64_t tokens, double cost_usd,
                    std::uint64_t now);

  // Writes the profile's quota state when it moved to a new granularity step or window since the
  // last report; a stale report (older window, or the same window with no more tokens than the
  // ledger holds) never moves the ledger back. Warns "write failed (profile={}): {}".
  void record_quota_usage(std::string_view profile_id, std::uint64_t used_tokens,
                          std::uint64_t window_started_at, std::uint64_t granularity);

  // Writes the pending rows now, adding to rows of the same day and profile and dropping rows
  // more than 90 days old. On failure warns "history flush failed: {}" and keeps the rows.
  void flush();

 private:
  // The key of a pending row.
  using RowKey = std::pair<std::string, std::string>;  // (day, profile id)
  using Rows = std::map<RowKey, HistoryEntry>;

  std::uint64_t now_secs() const;
  // Runs `change` on the ledger under the lock; writes when it reports a change.
  Result<void> locked_update(const std::function<bool(LedgerFile&)>& change) const;
  void put_back(Rows rows);

  std::filesystem::path path_;
  PlanLedgerClocks clocks_;

  std::mutex pending_mu_;
  Rows pending_;                                                          // guarded by pending_mu_
  std::optional<std::chrono::steady_clock::time_point> last_flush_;        // guarded by pending_mu_

  std::mutex cache_mu_;
  // Profile id → (window_started_at, used tokens / granularity) last known to be on disk.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> quota_cache_;  // guarded by cache_mu_
};

// The process-wide ledger of `path`, created on first use and kept for the process.
PlanLedger& plan_ledger_at(const std::filesystem::path& path);

// The operations on the process-wide ledger of `plan_ledger_path()`.
// Called by the configuration loader right after the file was read.
void apply_plan_ledger_to_config(config::AiConfig& config);
// Whether apply_plan_ledger_to_config can change `config`: some profile counts plan usage.
bool plan_ledger_applies(const config::AiConfig& config);
// Called by the configuration saver on every save.
void sync_plan_ledger_from_config(const config::AiConfig& config);
// Called by the turn's usage accounting after every model call whose profile has a plan quota,
// with the call's `total_tokens` and estimated cost.
void record_plan_usage(std::string_view profile_id, std::uint64_t tokens, double cost_usd,
                       std::uint64_t now);
// Called by the same accounting when the quota is enabled with a limit, after it brought the
// profile's quota up to date, with granularity `plan_quota_granularity(limit_tokens)`.
void record_plan_quota_usage(std::string_view profile_id, std::uint64_t used_tokens,
                             std::uint64_t window_started_at, std::uint64_t granularity);
// Writes the pending usage of the ledger at `path`.
void flush_plan_usage(const std::filesystem::path& path);
// Writes the pending usage of every ledger of the process: called as the process ends, so that
// the calls of a short run (one question, then exit) reach the history.
void flush_every_plan_ledger();

}  // namespace zelt::provider
