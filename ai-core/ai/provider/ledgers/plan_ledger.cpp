#include "ai/provider/ledgers/plan_ledger.hpp"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/provider/provider_log.hpp"
#include "base/atomic_write.hpp"
#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"

namespace zelt::provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogLedger = "ai.plan_ledger";
constexpr std::uint64_t kHistoryDays = 90;
constexpr std::uint64_t kHistorySecs = kHistoryDays * 86400;  // 7,776,000
constexpr auto kFlushInterval = std::chrono::seconds(4);      // more than 4 whole seconds

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

void add_row(HistoryEntry& into, const HistoryEntry& row) {
  into.tokens = add_sat(into.tokens, row.tokens);
  into.cost_micros = add_sat(into.cost_micros, row.cost_micros);
  into.calls = add_sat(into.calls, row.calls);
}

std::uint64_t cost_micros(double cost_usd) {
  if (!(cost_usd > 0)) return 0;  // negative, zero and NaN count nothing
  const double micros = std::round(cost_usd * 1'000'000.0);
  if (micros >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(micros);
}

void warn(std::string text) { provider_warn(kLogLedger, text); }

}  // namespace

fs::path plan_ledger_path() { return base::fixed_data_path("ai/plan_ledger.json"); }

fs::path plan_ledger_lock_path(const fs::path& ledger) {
  return ledger.parent_path() / "plan_ledger.lock";
}

LedgerFile load_plan_ledger(const fs::path& path) {
  return record::read_state_text_or_default<LedgerFile>(
      path, [](std::string_view text) { return record::from_text<LedgerFile>(text); });
}

std::string serialize_plan_ledger_file(const LedgerFile& ledger) {
  return record::to_text_pretty(ledger);
}

std::string ledger_day_key(std::uint64_t unix_secs) {
  constexpr std::string_view kEpochDay = "1970-01-01";
  if (unix_secs > static_cast<std::uint64_t>(std::numeric_limits<time_t>::max()))
    return std::string(kEpochDay);
  const time_t t = static_cast<time_t>(unix_secs);
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr) return std::string(kEpochDay);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  if (n == 0) return std::string(kEpochDay);
  return std::string(text, n);
}

std::uint64_t plan_quota_tokens(const config::PlanQuota& quota, std::uint64_t tokens) {
  const double m = quota.multiplier;
  if (!(m > 0) || !std::isfinite(m)) return tokens;
  const double counted = std::round(m * static_cast<double>(tokens));
  if (counted >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(counted);
}

std::uint64_t plan_quota_granularity(std::uint64_t limit_tokens) {
  if (limit_tokens < 100) return 1;
  return std::min<std::uint64_t>(limit_tokens / 100, 10000);
}

void roll_plan_window(config::PlanQuota& quota, std::uint64_t now) {
  if (quota.window_hours == 0) return;
  if (quota.window_started_at == 0) {
    quota.window_started_at = now;
    return;
  }
  const std::uint64_t length = static_cast<std::uint64_t>(quota.window_hours) * 3600;
  if (now >= add_sat(quota.window_started_at, length)) {
    quota.used_tokens = 0;
    quota.window_started_at = now;
  }
}

PlanLedger::PlanLedger(fs::path path, PlanLedgerClocks clocks)
    : path_(std::move(path)), clocks_(std::move(clocks)) {}

std::uint64_t PlanLedger::now_secs() const { return base::unix_secs_at(clocks_.wall()); }

Result<void> PlanLedger::locked_update(const std::function<bool(LedgerFile&)>& change) const {
  if (!path_.has_parent_path()) return std::unexpected(Error("账本路径没有父目录"));
  std::error_code ec;
  fs::create_directories(path_.parent_path(), ec);
  if (ec) return std::unexpected(Error(ec.message()));
  auto lock = base::FileLock::lock_within(plan_ledger_lock_path(path_), clocks_.lock_wait);
  if (!lock) return std::unexpected(Error::format("打开账本锁失败: {}", lock.error().message));
  if (!*lock)
    return std::unexpected(Error("锁定账本失败: 等待超时"));
  LedgerFile ledger = load_plan_ledger(path_);
  if (!change(ledger)) return {};
  ledger.version = 1;
  return base::atomic_write_str(path_, serialize_plan_ledger_file(ledger));
}

namespace {

bool counts_plan(const config::ApiProfile& profile) {
  return profile.plan && profile.plan->enabled && profile.plan->limit_tokens != 0;
}

}  // namespace

void PlanLedger::apply_to_profiles(std::vector<config::ApiProfile>& profiles) const {
  // Most configurations count no plan: then the ledger is not read at all.
  if (std::none_of(profiles.begin(), profiles.end(), counts_plan)) return;
  const LedgerFile ledger = load_plan_ledger(path_);
  if (ledger.profiles.empty()) return;
  const std::uint64_t now = now_secs();
  for (config::ApiProfile& profile : profiles) {
    if (!counts_plan(profile)) continue;
    config::PlanQuota& quota = *profile.plan;
    if (auto it = ledger.profiles.find(profile.id); it != ledger.profiles.end()) {
      quota.used_tokens = it->second.used_tokens;
      quota.window_started_at = it->second.window_started_at;
    }
    roll_plan_window(quota, now);
  }
}

void PlanLedger::sync_from_profiles(const std::vector<config::ApiProfile>& profiles) {
  flush();
  bool any_plan = false;
  for (const auto& p : profiles) any_plan = any_plan || p.plan.has_value();
  std::error_code ec;
  if (!any_plan && !fs::exists(path_, ec)) return;
  const std::uint64_t now = now_secs();
  auto written = locked_update([&](LedgerFile& ledger) {
    std::map<std::string, LedgerEntry> next;
    for (const auto& profile : profiles) {
      if (!profile.plan) continue;
      LedgerEntry candidate{profile.plan->used_tokens, profile.plan->window_started_at, now};
      if (auto old = ledger.profiles.find(profile.id); old != ledger.profiles.end()) {
        if (candidate.window_started_at < old->second.window_started_at) {
          candidate = old->second;
        } else if (candidate.window_started_at == old->second.window_started_at) {
          candidate.used_tokens = std::max(candidate.used_tokens, old->second.used_tokens);
        }
      }
      next.insert_or_assign(profile.id, candidate);
    }
    if (next == ledger.profiles) return false;
    ledger.profiles = std::move(next);
    return true;
  });
  if (!written) warn(fmt::format("flush failed: {}", written.error().message));
}

void PlanLedger::record_usage(std::string_view profile_id, std::uint64_t tokens, double cost_usd,
                              std::uint64_t now) {
  if (tokens == 0 && !(cost_usd > 0)) return;
  std::string day = ledger_day_key(now);
  bool due = false;
  {
    std::lock_guard lock(pending_mu_);
    const auto instant = clocks_.steady();
    if (!last_flush_) last_flush_ = instant;
    RowKey key{day, std::string(profile_id)};
    HistoryEntry& row = pending_[key];
    row.day = std::move(day);
    row.profile_id = std::string(profile_id);
    add_row(row, HistoryEntry{{}, {}, tokens, cost_micros(cost_usd), 1});
    due = std::chrono::duration_cast<std::chrono::seconds>(instant - *last_flush_) > kFlushInterval;
  }
  if (due) flush();
}

void PlanLedger::put_back(Rows rows) {
  std::lock_guard lock(pending_mu_);
  for (auto& [key, row] : rows) {
    auto [it, inserted] = pending_.try_emplace(key, row);
    if (!inserted) add_row(it->second, row);
  }
}

void PlanLedger::flush() {
  Rows taken;
  {
    std::lock_guard lock(pending_mu_);
    last_flush_ = clocks_.steady();
    taken.swap(pending_);
  }
  if (taken.empty()) return;
  const std::uint64_t now = now_secs();
  auto written = locked_update([&](LedgerFile& ledger) {
    for (const auto& [key, row] : taken) {
      auto same = std::find_if(ledger.history.begin(), ledger.history.end(), [&](const auto& h) {
        return h.day == row.day && h.profile_id == row.profile_id;
      });
      if (same != ledger.history.end())
        add_row(*same, row);
      else
        ledger.history.push_back(row);
    }
    const std::string cutoff =
        now < kHistorySecs ? std::string("1970-01-01") : ledger_day_key(now - kHistorySecs);
    std::erase_if(ledger.history, [&](const HistoryEntry& h) { return h.day < cutoff; });
    return true;
  });
  if (!written) {
    warn(fmt::format("history flush failed: {}", written.error().message));
    put_back(std::move(taken));
  }
}

void PlanLedger::record_quota_usage(std::string_view profile_id, std::uint64_t used_tokens,
                                    std::uint64_t window_started_at, std::uint64_t granularity) {
  const std::uint64_t bucket = used_tokens / (granularity == 0 ? 1 : granularity);
  const std::pair<std::uint64_t, std::uint64_t> state{window_started_at, bucket};
  {
    std::lock_guard lock(cache_mu_);
    if (auto it = quota_cache_.find(profile_id); it != quota_cache_.end() && it->second == state)
      return;
  }
  const std::uint64_t now = now_secs();
  auto written = locked_update([&](LedgerFile& ledger) {
    LedgerEntry& entry = ledger.profiles[std::string(profile_id)];
    if (window_started_at < entry.window_started_at ||
        (window_started_at == entry.window_started_at && entry.used_tokens >= used_tokens))
      return false;
    entry = LedgerEntry{used_tokens, window_started_at, now};
    return true;
  });
  std::lock_guard lock(cache_mu_);
  if (written) {
    quota_cache_.insert_or_assign(std::string(profile_id), state);
  } else {
    warn(fmt::format("write failed (profile={}): {}", profile_id, written.error().message));
    if (auto it = quota_cache_.find(profile_id); it != quota_cache_.end()) quota_cache_.erase(it);
  }
}

namespace {

struct ProcessLedgers {
  std::mutex mu;
  std::map<fs::path, std::unique_ptr<PlanLedger>> by_path;  // guarded by mu; entries never removed
};

// Never destroyed: ledgers are used up to the last moment of the process.
ProcessLedgers& process_ledgers() {
  static auto* ledgers = new ProcessLedgers();
  return *ledgers;
}

}  // namespace

PlanLedger& plan_ledger_at(const fs::path& path) {
  ProcessLedgers& ledgers = process_ledgers();
  std::lock_guard lock(ledgers.mu);
  auto& slot = ledgers.by_path[path];
  if (!slot) slot = std::make_unique<PlanLedger>(path);
  return *slot;
}

void flush_every_plan_ledger() {
  ProcessLedgers& ledgers = process_ledgers();
  std::vector<PlanLedger*> all;
  {
    std::lock_guard lock(ledgers.mu);
    for (auto& [path, ledger] : ledgers.by_path) all.push_back(ledger.get());
  }
  for (PlanLedger* ledger : all) ledger->flush();
}

bool plan_ledger_applies(const config::AiConfig& config) {
  return std::any_of(config.api_profiles.begin(), config.api_profiles.end(), counts_plan);
}

void apply_plan_ledger_to_config(config::AiConfig& config) {
  plan_ledger_at(plan_ledger_path()).apply_to_profiles(config.api_profiles);
}

void sync_plan_ledger_from_config(const config::AiConfig& config) {
  plan_ledger_at(plan_ledger_path()).sync_from_profiles(config.api_profiles);
}

void record_plan_usage(std::string_view profile_id, std::uint64_t tokens, double cost_usd,
                       std::uint64_t now) {
  plan_ledger_at(plan_ledger_path()).record_usage(profile_id, tokens, cost_usd, now);
}

void record_plan_quota_usage(std::string_view profile_id, std::uint64_t used_tokens,
                             std::uint64_t window_started_at, std::uint64_t granularity) {
  plan_ledger_at(plan_ledger_path()).record_quota_usage(profile_id, used_tokens, window_started_at,
                                                        granularity);
}

void flush_plan_usage(const fs::path& path) { plan_ledger_at(path).flush(); }

}  // namespace zelt::provider
