#include "ai/provider/ledgers/usage_ledger.hpp"

#include <chrono>
#include <limits>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "ai/provider/provider_log.hpp"
#include "base/atomic_write.hpp"
#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"

namespace zelt::provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogUsage = "ai.usage";
constexpr auto kLockWait = std::chrono::seconds(5);

std::uint32_t add_sat(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

void add_usage(TokenUsage& into, const TokenUsage& u) {
  into.prompt_tokens = add_sat(into.prompt_tokens, u.prompt_tokens);
  into.completion_tokens = add_sat(into.completion_tokens, u.completion_tokens);
  into.total_tokens = add_sat(into.total_tokens, u.total_tokens);
  into.prompt_cache_hit_tokens = add_sat(into.prompt_cache_hit_tokens, u.prompt_cache_hit_tokens);
  into.prompt_cache_miss_tokens =
      add_sat(into.prompt_cache_miss_tokens, u.prompt_cache_miss_tokens);
}

void add_background(BackgroundUsage& into, const BackgroundUsage& b) {
  into.prompt_tokens = add_sat(into.prompt_tokens, b.prompt_tokens);
  into.completion_tokens = add_sat(into.completion_tokens, b.completion_tokens);
  into.cost_usd += b.cost_usd;
  into.calls = add_sat(into.calls, b.calls);
}

struct BackgroundTally {
  std::mutex mu;
  BackgroundUsage usage;  // guarded by mu
};

BackgroundTally& background_tally() {
  static BackgroundTally* tally = new BackgroundTally();  // outlives detached workers at exit
  return *tally;
}

// Local "YYYY-MM-DD" and "YYYY-MM" of the clock's reading.
struct LocalDay {
  std::string day;
  std::string month;
};

LocalDay local_day(const base::WallClock& clock) {
  const std::string stamp = base::local_timestamp_at(clock());  // "%Y-%m-%d %H:%M:%S"
  return {stamp.substr(0, 10), stamp.substr(0, 7)};
}

void roll_over(UsageLedger& ledger, const LocalDay& today) {
  if (ledger.daily_date != today.day) {
    ledger.daily = {};
    ledger.daily_date = today.day;
  }
  if (ledger.monthly_key != today.month) {
    ledger.monthly = {};
    ledger.monthly_key = today.month;
  }
}

UsageLedger read_ledger(const UsageLedgerFile& file, const LocalDay& today) {
  UsageLedger ledger = record::read_state_text_or_default<UsageLedger>(
      file.path, [](std::string_view text) { return record::from_text<UsageLedger>(text); });
  roll_over(ledger, today);
  return ledger;
}

}  // namespace

fs::path usage_json_path() { return base::data_path(fs::path("ai") / "usage.json"); }

double estimate_cost_usd(const TokenUsage& usage, const ModelPricing& pricing) {
  const double cost = call_cost_usd(usage, pricing);
  BackgroundTally& tally = background_tally();
  std::lock_guard lock(tally.mu);
  add_background(tally.usage, {usage.prompt_tokens, usage.completion_tokens, cost, 1});
  return cost;
}

BackgroundUsage take_background_usage() {
  BackgroundTally& tally = background_tally();
  std::lock_guard lock(tally.mu);
  return std::exchange(tally.usage, BackgroundUsage{});
}

UsageLedger load_usage_ledger(const UsageLedgerFile& file) {
  return read_ledger(file, local_day(file.clock));
}

UsageBook open_usage_book(const UsageLedgerFile& file) {
  UsageBook book;
  book.ledger = load_usage_ledger(file);
  book.unsaved.daily_date = book.ledger.daily_date;
  book.unsaved.monthly_key = book.ledger.monthly_key;
  return book;
}

void add_call_to_ledger(UsageLedger& ledger, const TokenUsage& usage, double cost_usd) {
  add_usage(ledger.session, usage);
  add_usage(ledger.daily, usage);
  add_usage(ledger.monthly, usage);
  ledger.estimated_cost_usd += cost_usd;
}

void fold_background_usage(UsageBook& book, const BackgroundUsage& tally) {
  if (tally.calls == 0) return;
  TokenUsage tokens;
  tokens.prompt_tokens = tally.prompt_tokens;
  tokens.completion_tokens = tally.completion_tokens;
  tokens.total_tokens = add_sat(tally.prompt_tokens, tally.completion_tokens);
  for (UsageLedger* l : {&book.ledger, &book.unsaved}) {
    add_usage(l->session, tokens);
    add_usage(l->daily, tokens);
    add_background(l->background, tally);
    l->estimated_cost_usd += tally.cost_usd;
  }
}

void add_memory_tokens_saved(UsageBook& book, std::uint32_t tokens) {
  book.ledger.memory_tokens_saved = add_sat(book.ledger.memory_tokens_saved, tokens);
  book.unsaved.memory_tokens_saved = add_sat(book.unsaved.memory_tokens_saved, tokens);
}

CallCost add_call_to_usage_ledger(UsageBook& book, const TokenUsage& usage,
                                  const ModelPricing& pricing, const UsageLedgerFile& file) {
  const double cost = call_cost_usd(usage, pricing);
  add_call_to_ledger(book.ledger, usage, cost);
  add_call_to_ledger(book.unsaved, usage, cost);
  if (auto saved = save_usage_ledger(book, file); !saved)
    provider_warn(kLogUsage, fmt::format("保存用量账本失败: {}", saved.error().message));
  return {cost, usage.completion_tokens / 1'000'000.0};
}

Result<void> save_usage_ledger(UsageBook& book, const UsageLedgerFile& file) {
  if (file.path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(file.path.parent_path(), ec);
    if (ec) return std::unexpected(Error(ec.message()));
  }
  auto lock = base::FileLock::lock_within(base::FileLock::sibling_lock_path(file.path), kLockWait);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) return std::unexpected(Error("用量账本正被另一进程写入，等待超时"));

  const LocalDay today = local_day(file.clock);
  UsageLedger merged = read_ledger(file, today);
  const UsageLedger& delta = book.unsaved;
  add_usage(merged.session, delta.session);
  // Counts of a day or month that has ended by now stay out of the new day's and month's counters.
  if (delta.daily_date == merged.daily_date) add_usage(merged.daily, delta.daily);
  if (delta.monthly_key == merged.monthly_key) add_usage(merged.monthly, delta.monthly);
  merged.estimated_cost_usd += delta.estimated_cost_usd;
  merged.memory_tokens_saved = add_sat(merged.memory_tokens_saved, delta.memory_tokens_saved);
  add_background(merged.background, delta.background);

  ZELT_TRY(base::atomic_write_str(file.path, record::to_text_pretty(merged)));
  book.ledger = std::move(merged);
  book.unsaved = UsageLedger{};
  book.unsaved.daily_date = book.ledger.daily_date;
  book.unsaved.monthly_key = book.ledger.monthly_key;
  return {};
}

}  // namespace zelt::provider
