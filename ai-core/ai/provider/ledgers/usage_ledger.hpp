// The running tallies of model usage: the usage ledger that sessions keep in `usage.json` in the
// `ai` folder of the data directory (counters per session, day and month and the total estimated
// cost), and the process-wide tally of background calls (summaries, memory extraction) that a
// session folds into its ledger at its next call.
//
// Several sessions and processes share `usage.json`. A session holds its ledger in a `UsageBook`,
// which also keeps what the session added since it last met the file; a save adds exactly that to
// the file's current content under the sibling lock `usage.json.lock` and writes the result
// atomically, so counts of concurrent writers add up instead of the last save winning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "ai/provider/call_model.hpp"
#include "ai/provider/ledgers/model_prices.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"
#include "base/time.hpp"

namespace zelt::provider {

// Background calls counted so far; also the `background` part of `usage.json`.
struct BackgroundUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  double cost_usd = 0.0;
  std::uint32_t calls = 0;
  bool operator==(const BackgroundUsage&) const = default;
};

constexpr auto record_fields(record::of<BackgroundUsage>) {
  using R = BackgroundUsage;
  using record::field;
  return record::describe<R>("BackgroundUsage",
                             field("prompt_tokens", &R::prompt_tokens),
                             field("completion_tokens", &R::completion_tokens),
                             field("cost_usd", &R::cost_usd), field("calls", &R::calls));
}

// The content of `usage.json`, keys in this order. The last two keys came later: a ledger written
// before them reads with no saved tokens and an empty background share.
struct UsageLedger {
  TokenUsage session;             // running counters; loading keeps them
  TokenUsage daily;               // counters of the day `daily_date`
  TokenUsage monthly;             // counters of the month `monthly_key`
  std::string daily_date;         // "YYYY-MM-DD", local date
  std::string monthly_key;        // "YYYY-MM", local month
  double estimated_cost_usd = 0.0;
  std::uint32_t memory_tokens_saved = 0;  // tokens that memory recall saved
  BackgroundUsage background;     // background calls folded in so far
  bool operator==(const UsageLedger&) const = default;
};

constexpr auto record_fields(record::of<UsageLedger>) {
  using R = UsageLedger;
  using record::field;
  return record::describe<R>(
      "UsageLedger", field("session", &R::session), field("daily", &R::daily),
      field("monthly", &R::monthly), field("daily_date", &R::daily_date),
      field("monthly_key", &R::monthly_key), field("estimated_cost_usd", &R::estimated_cost_usd),
      field("memory_tokens_saved", &R::memory_tokens_saved, record::default_value),
      field("background", &R::background, record::default_value));
}

// The data directory's "ai/usage.json".
std::filesystem::path usage_json_path();

// Where a ledger lives and which clock names its day and month; tests pass their own.
struct UsageLedgerFile {
  std::filesystem::path path = usage_json_path();
  base::WallClock clock = base::system_wall_clock();
};

// The cost of a call (`call_cost_usd`), which is also added to the process-wide background tally
// (tokens and calls saturating). For the background calls of the memory and summary work. Any
// thread.
double estimate_cost_usd(const TokenUsage& usage, const ModelPricing& pricing);

// The background tally, which is reset to zeros. Any thread.
BackgroundUsage take_background_usage();

// Reads the ledger, starting from an empty one when the file is missing or unreadable (an
// unreadable file is copied aside as "usage.json.corrupt.bak" with one warning, as for every state
// file), then zeroes `daily` when `daily_date` is not today and `monthly` when `monthly_key` is not
// this month, setting the texts to today and this month. Writes nothing.
UsageLedger load_usage_ledger(const UsageLedgerFile& file = {});

// A session's ledger: what it shows (`ledger`) and the part of it the file does not hold yet
// (`unsaved`, whose texts are unused). Owned by one session and changed on its driver thread.
struct UsageBook {
  UsageLedger ledger;
  UsageLedger unsaved;
};

// A book over the ledger as `load_usage_ledger` reads it, with nothing unsaved.
UsageBook open_usage_book(const UsageLedgerFile& file = {});

// Adds one call's counters to `session`, `daily` and `monthly` and its cost to
// `estimated_cost_usd` of `ledger` (counters saturate). For sessions that keep their ledger in
// memory only.
void add_call_to_ledger(UsageLedger& ledger, const TokenUsage& usage, double cost_usd);

// Folds a background tally into the book: its prompt and completion tokens and their sum into
// `session`, `daily` and `background` (not `monthly`), its cost into `estimated_cost_usd` and
// `background.cost_usd`, its calls into `background.calls`. A tally without calls changes nothing.
void fold_background_usage(UsageBook& book, const BackgroundUsage& tally);

// Adds tokens that memory recall saved.
void add_memory_tokens_saved(UsageBook& book, std::uint32_t tokens);

struct CallCost {
  double cost_usd = 0.0;
  double completion_millions = 0.0;  // completion tokens / 1,000,000
};

// Adds the call to the book (as `add_call_to_ledger`, priced with `pricing`) and saves it; a
// failed save is logged as "保存用量账本失败: {}" (WARN, "ai.usage") and the call stays unsaved in
// the book for the next save. Gives the call's cost and its completion tokens in millions.
CallCost add_call_to_usage_ledger(UsageBook& book, const TokenUsage& usage,
                                  const ModelPricing& pricing, const UsageLedgerFile& file = {});

// Adds the book's unsaved part to the file's current content (read and rolled over to today and
// this month as `load_usage_ledger` does; day and month counters only when the book counts the
// same day and month), writes it atomically, and makes the result the book's ledger with nothing
// unsaved. Holds the lock file "usage.json.lock" meanwhile, waiting up to 5 s for another holder.
// On failure the book is unchanged and the error carries the reason.
Result<void> save_usage_ledger(UsageBook& book, const UsageLedgerFile& file = {});

}  // namespace zelt::provider
