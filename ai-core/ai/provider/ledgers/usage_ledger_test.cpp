#include "ai/provider/ledgers/usage_ledger.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "ai/provider/provider_log.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::provider {
namespace {
using zelt::testing::read_file;

// Noon UTC, so the local date is the same in every time zone within eleven hours of UTC.
constexpr std::int64_t kMarch7Noon = 1741348800;  // 2025-03-07 12:00:00 UTC
constexpr std::int64_t kDay = 86400;

TokenUsage call(std::uint32_t prompt, std::uint32_t completion) {
  TokenUsage u;
  u.prompt_tokens = prompt;
  u.completion_tokens = completion;
  u.total_tokens = prompt + completion;
  return u;
}

// A ledger file in a temporary folder whose clock the test sets.
class UsageLedgerTest : public ::testing::Test {
 protected:
  UsageLedgerTest() {
    file.path = dir / "ai" / "usage.json";
    file.clock = [now = now_] { return base::WallTime(std::chrono::seconds(*now)); };
  }
  void set_time(std::int64_t unix_secs) { *now_ = unix_secs; }

  zelt::testing::ScopedTempDir dir;
  std::shared_ptr<std::int64_t> now_ = std::make_shared<std::int64_t>(kMarch7Noon);
  UsageLedgerFile file;
  const ModelPricing pricing{1.0, 2.0, 1.0};
};

TEST_F(UsageLedgerTest, TheFileHoldsTheLedgerKeysInOrder) {
  UsageBook book = open_usage_book(file);
  const CallCost cost = add_call_to_usage_ledger(book, call(1'000'000, 500'000), pricing, file);
  EXPECT_DOUBLE_EQ(cost.cost_usd, 2.0);
  EXPECT_DOUBLE_EQ(cost.completion_millions, 0.5);
  const std::string tokens = R"({
    "prompt_tokens": 1000000,
    "completion_tokens": 500000,
    "total_tokens": 1500000,
    "prompt_cache_hit_tokens": 0,
    "prompt_cache_miss_tokens": 0
  })";
  EXPECT_EQ(read_file(file.path), "{\n  \"session\": " + tokens + ",\n  \"daily\": " + tokens +
                                      ",\n  \"monthly\": " + tokens + R"(,
  "daily_date": "2025-03-07",
  "monthly_key": "2025-03",
  "estimated_cost_usd": 2.0,
  "memory_tokens_saved": 0,
  "background": {
    "prompt_tokens": 0,
    "completion_tokens": 0,
    "cost_usd": 0.0,
    "calls": 0
  }
})");
  EXPECT_EQ(load_usage_ledger(file), book.ledger);
}

TEST_F(UsageLedgerTest, LoadingOnALaterDayOrMonthStartsThoseCountersAfresh) {
  UsageBook book = open_usage_book(file);
  add_call_to_usage_ledger(book, call(10, 5), pricing, file);

  set_time(kMarch7Noon + kDay);
  UsageLedger next_day = load_usage_ledger(file);
  EXPECT_EQ(next_day.daily, TokenUsage{});
  EXPECT_EQ(next_day.daily_date, "2025-03-08");
  EXPECT_EQ(next_day.session, call(10, 5));
  EXPECT_EQ(next_day.monthly, call(10, 5));
  EXPECT_EQ(next_day.monthly_key, "2025-03");

  set_time(kMarch7Noon + 30 * kDay);
  UsageLedger next_month = load_usage_ledger(file);
  EXPECT_EQ(next_month.monthly, TokenUsage{});
  EXPECT_EQ(next_month.monthly_key, "2025-04");
  EXPECT_EQ(next_month.session, call(10, 5));
  EXPECT_GT(next_month.estimated_cost_usd, 0.0);
}

// The loading rule on a file written by hand: a day or month text that is not today's (in any form)
// zeroes that counter and takes today's text; the session counters, the cost, the saved tokens and
// the background share stay as read. No file, or one that does not read, gives the zero ledger.
TEST_F(UsageLedgerTest, LoadingRollsTheDayAndMonthOfTheStoredTextsOver) {
  constexpr std::int64_t kApril1Noon = kMarch7Noon + 25 * kDay;  // 2025-04-01 12:00:00 UTC
  const std::string march6 = R"({
  "session": {"prompt_tokens": 9, "completion_tokens": 8, "total_tokens": 17},
  "daily": [1, 2, 3, 4, 5],
  "monthly": {"prompt_tokens": 6, "completion_tokens": 7, "total_tokens": 13},
  "daily_date": "2025-03-06",
  "monthly_key": "2025-03",
  "estimated_cost_usd": 0.75,
  "memory_tokens_saved": 11,
  "background": {"prompt_tokens": 1, "completion_tokens": 1, "cost_usd": 0.25, "calls": 2}
})";
  const TokenUsage session = call(9, 8);
  const TokenUsage month = call(6, 7);
  const struct {
    const char* what;
    std::int64_t now;
    std::optional<std::string> text;  // none: no file
    TokenUsage daily;
    TokenUsage monthly;
    const char* day;
    const char* month;
    bool kept;  // session, cost, saved tokens and background as read
  } cases[] = {
      {"the next day of the same month", kMarch7Noon, march6, {}, month, "2025-03-07", "2025-03", true},
      {"the first day of the next month", kApril1Noon, march6, {}, {}, "2025-04-01", "2025-04", true},
      {"the same day", kMarch7Noon - kDay, march6, TokenUsage{1, 2, 3, 4, 5}, month, "2025-03-06", "2025-03", true},
      {"a day text in another form", kMarch7Noon - kDay,
       [&] {
         std::string t = march6;
         t.replace(t.find("2025-03-06"), 10, "2025-3-6");
         return t;
       }(),
       {}, month, "2025-03-06", "2025-03", true},
      {"no file", kMarch7Noon, std::nullopt, {}, {}, "2025-03-07", "2025-03", false},
      {"a ledger without its cost", kMarch7Noon,
       R"({"session":[1,1,2],"daily":[1,1,2],"monthly":[1,1,2],"daily_date":"2025-03-07","monthly_key":"2025-03"})",
       {}, {}, "2025-03-07", "2025-03", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir / "ai");
    if (c.text) {
      std::filesystem::create_directories(dir / "ai");
      std::ofstream(file.path) << *c.text;
    }
    set_time(c.now);
    const UsageLedger ledger = load_usage_ledger(file);
    EXPECT_EQ(ledger.daily, c.daily);
    EXPECT_EQ(ledger.monthly, c.monthly);
    EXPECT_EQ(ledger.daily_date, c.day);
    EXPECT_EQ(ledger.monthly_key, c.month);
    if (c.kept) {
      EXPECT_EQ(ledger.session, session);
      EXPECT_DOUBLE_EQ(ledger.estimated_cost_usd, 0.75);
      EXPECT_EQ(ledger.memory_tokens_saved, 11u);
      EXPECT_EQ(ledger.background, (BackgroundUsage{1, 1, 0.25, 2}));
    } else {
      EXPECT_EQ(ledger.session, TokenUsage{});
      EXPECT_EQ(ledger.estimated_cost_usd, 0.0);
      EXPECT_EQ(ledger.memory_tokens_saved, 0u);
      EXPECT_EQ(ledger.background, BackgroundUsage{});
    }
  }
}

TEST_F(UsageLedgerTest, SessionsSharingTheFileAddUpInsteadOfOverwritingEachOther) {
  UsageBook first = open_usage_book(file);
  UsageBook second = open_usage_book(file);
  add_call_to_usage_ledger(first, call(100, 10), pricing, file);
  add_call_to_usage_ledger(second, call(200, 20), pricing, file);
  add_memory_tokens_saved(first, 7);
  ASSERT_TRUE(save_usage_ledger(first, file));

  const UsageLedger on_disk = load_usage_ledger(file);
  EXPECT_EQ(on_disk.session, call(300, 30));
  EXPECT_EQ(on_disk.daily, call(300, 30));
  EXPECT_EQ(on_disk.memory_tokens_saved, 7u);
  EXPECT_NEAR(on_disk.estimated_cost_usd, (330 + 30) / 1e6, 1e-15);
  // Each book now shows the file as it last met it.
  EXPECT_EQ(first.ledger, on_disk);
  EXPECT_EQ(second.ledger.session, call(300, 30));
}

TEST_F(UsageLedgerTest, CountsOfADayThatEndedStayOutOfTheNewDay) {
  UsageBook book = open_usage_book(file);
  add_call_to_ledger(book.unsaved, call(40, 4), 0.5);
  add_call_to_ledger(book.ledger, call(40, 4), 0.5);
  set_time(kMarch7Noon + kDay);
  ASSERT_TRUE(save_usage_ledger(book, file));
  EXPECT_EQ(book.ledger.session, call(40, 4));
  EXPECT_EQ(book.ledger.monthly, call(40, 4));
  EXPECT_EQ(book.ledger.daily, TokenUsage{});
  EXPECT_EQ(book.ledger.daily_date, "2025-03-08");
}

TEST_F(UsageLedgerTest, AFailedSaveKeepsTheCallForTheNextSave) {
  std::filesystem::create_directories(dir / "ai");
  std::filesystem::create_directory(file.path);  // a folder where the file should be
  ScopedLogCapture log;
  UsageBook book = open_usage_book(file);
  add_call_to_usage_ledger(book, call(10, 1), pricing, file);
  ASSERT_EQ(log.messages("ai.usage").size(), 1u);
  EXPECT_TRUE(log.messages("ai.usage")[0].starts_with("保存用量账本失败: "));
  EXPECT_EQ(book.ledger.session, call(10, 1));

  std::filesystem::remove(file.path);
  add_call_to_usage_ledger(book, call(20, 2), pricing, file);
  EXPECT_EQ(load_usage_ledger(file).session, call(30, 3));
}

TEST_F(UsageLedgerTest, BackgroundCallsFoldIntoSessionDayAndBackgroundButNotTheMonth) {
  take_background_usage();
  const ModelPricing background_prices{10.0, 20.0, 1.0};
  const double cost = estimate_cost_usd(call(1000, 100), background_prices);
  EXPECT_NEAR(cost, 0.012, 1e-12);
  estimate_cost_usd(call(500, 50), background_prices);
  const BackgroundUsage tally = take_background_usage();
  EXPECT_EQ(tally.prompt_tokens, 1500u);
  EXPECT_EQ(tally.completion_tokens, 150u);
  EXPECT_EQ(tally.calls, 2u);
  EXPECT_NEAR(tally.cost_usd, 0.018, 1e-12);
  EXPECT_EQ(take_background_usage(), BackgroundUsage{});

  UsageBook book = open_usage_book(file);
  fold_background_usage(book, tally);
  fold_background_usage(book, BackgroundUsage{});  // no calls: nothing
  add_call_to_usage_ledger(book, call(10, 1), pricing, file);
  const UsageLedger on_disk = load_usage_ledger(file);
  EXPECT_EQ(on_disk.session.total_tokens, 1650u + 11u);
  EXPECT_EQ(on_disk.daily.prompt_tokens, 1510u);
  EXPECT_EQ(on_disk.monthly, call(10, 1));
  EXPECT_EQ(on_disk.background, tally);
  EXPECT_NEAR(on_disk.estimated_cost_usd, 0.018 + 12 / 1e6, 1e-12);
}

TEST_F(UsageLedgerTest, AnUnreadableFileIsSetAsideAndTheLedgerStartsEmpty) {
  std::filesystem::create_directories(dir / "ai");
  std::ofstream(file.path) << "{\"session\": ";
  const UsageLedger ledger = load_usage_ledger(file);
  EXPECT_EQ(ledger.session, TokenUsage{});
  EXPECT_EQ(ledger.daily_date, "2025-03-07");
  EXPECT_EQ(read_file(dir / "ai" / "usage.json.corrupt.bak"), "{\"session\": ");
}

TEST_F(UsageLedgerTest, TwoProcessesRecordingAtOnceLoseNothing) {
  constexpr int kCalls = 40;
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      UsageBook book = open_usage_book(file);
      for (int i = 0; i < kCalls; ++i) add_call_to_usage_ledger(book, call(3, 1), pricing, file);
      ::_exit(load_usage_ledger(file).session.prompt_tokens >= 3 * kCalls ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const UsageLedger ledger = load_usage_ledger(file);
  EXPECT_EQ(ledger.session, call(2 * 3 * kCalls, 2 * kCalls));
  EXPECT_EQ(ledger.daily, call(2 * 3 * kCalls, 2 * kCalls));
}

}  // namespace
}  // namespace zelt::provider
