#include "ai/provider/ledgers/plan_ledger.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include <ctime>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/provider/provider_log.hpp"
#include "base/file_lock.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::provider {
namespace {
using zelt::testing::read_file;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Noon UTC, so the local date is the same in every time zone within eleven hours of UTC.
constexpr std::uint64_t kMarch7Noon = 1741348800;  // 2025-03-07 12:00:00 UTC
constexpr std::uint64_t kDay = 86400;

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

config::ApiProfile profile_with_plan(std::string id, config::PlanQuota plan) {
  config::ApiProfile p = config::new_api_profile(id, id);
  p.plan = plan;
  return p;
}

config::PlanQuota quota(std::uint64_t used, std::uint64_t window_started_at,
                        std::uint32_t window_hours = 0) {
  config::PlanQuota q;
  q.enabled = true;
  q.limit_tokens = 1000;
  q.used_tokens = used;
  q.window_started_at = window_started_at;
  q.window_hours = window_hours;
  return q;
}

// A ledger in a temporary folder with a wall clock and a steady clock that the test moves.
class PlanLedgerTest : public ::testing::Test {
 protected:
  PlanLedgerTest() : ledger(path, clocks()) {}

  PlanLedgerClocks clocks() {
    PlanLedgerClocks c;
    c.wall = [w = wall_] { return base::WallTime(std::chrono::seconds(*w)); };
    c.steady = [s = steady_] { return std::chrono::steady_clock::time_point(*s); };
    return c;
  }
  // Moves both clocks on.
  void advance(std::chrono::seconds by) {
    *steady_ += by;
    *wall_ += static_cast<std::uint64_t>(by.count());
  }
  LedgerFile on_disk() const { return load_plan_ledger(path); }

  zelt::testing::ScopedTempDir dir;
  fs::path path = dir / "ai" / "plan_ledger.json";
  std::shared_ptr<std::uint64_t> wall_ = std::make_shared<std::uint64_t>(kMarch7Noon);
  std::shared_ptr<std::chrono::steady_clock::duration> steady_ =
      std::make_shared<std::chrono::steady_clock::duration>(1h);
  ScopedLogCapture log;
  PlanLedger ledger;
};

TEST_F(PlanLedgerTest, TheFileHoldsVersionProfilesAndHistoryInOrder) {
  ledger.record_quota_usage("b", 120, kMarch7Noon - 60, 1);
  ledger.record_quota_usage("a", 5, 0, 1);
  ledger.record_usage("a", 300, 0.25, kMarch7Noon);
  ledger.flush();
  EXPECT_EQ(read_file(path), R"({
  "version": 1,
  "profiles": {
    "a": {
      "used_tokens": 5,
      "window_started_at": 0,
      "updated_at": 1741348800
    },
    "b": {
      "used_tokens": 120,
      "window_started_at": 1741348740,
      "updated_at": 1741348800
    }
  },
  "history": [
    {
      "day": "2025-03-07",
      "profile_id": "a",
      "tokens": 300,
      "cost_micros": 250000,
      "calls": 1
    }
  ]
})");
}

TEST_F(PlanLedgerTest, MissingKeysReadAsEmptyAndAMissingVersionAsZero) {
  write_file(path, R"({"history": [{"day": "2025-03-01", "profile_id": "p", "tokens": 1,
                                     "cost_micros": 2, "calls": 3}]})");
  const LedgerFile read = on_disk();
  EXPECT_EQ(read.version, 0u);
  EXPECT_TRUE(read.profiles.empty());
  ASSERT_EQ(read.history.size(), 1u);
  EXPECT_EQ(read.history[0].calls, 3u);
}

TEST_F(PlanLedgerTest, UsageIsWrittenOnceFiveSecondsHavePassedSinceTheLastWrite) {
  ledger.record_usage("p", 10, 0.001, *wall_);
  advance(2s);
  ledger.record_usage("p", 20, 0.002, *wall_);
  EXPECT_FALSE(fs::exists(path));
  advance(4s);
  ledger.record_usage("p", 30, 0.003, *wall_);
  const LedgerFile written = on_disk();
  ASSERT_EQ(written.history.size(), 1u);
  EXPECT_EQ(written.history[0], (HistoryEntry{"2025-03-07", "p", 60, 6000, 3}));
  // Written rows leave the buffer; the next write is again five seconds away.
  advance(1s);
  ledger.record_usage("p", 1, 0, *wall_);
  EXPECT_EQ(on_disk().history[0].calls, 3u);
}

TEST_F(PlanLedgerTest, CostsRoundToMillionthsAndEmptyCallsLeaveNoTrace) {
  const struct {
    const char* name;
    std::uint64_t tokens;
    double cost;
    std::optional<HistoryEntry> row;
  } cases[] = {
      {"nothing at all", 0, 0.0, std::nullopt},
      {"a negative cost without tokens", 0, -1.0, std::nullopt},
      {"a cost without tokens", 0, 0.5, HistoryEntry{"2025-03-07", "p", 0, 500000, 1}},
      {"below half a millionth", 1, 0.0000004, HistoryEntry{"2025-03-07", "p", 1, 0, 1}},
      {"one and a half millionths", 1, 0.0000015, HistoryEntry{"2025-03-07", "p", 1, 2, 1}},
      {"a negative cost", 7, -3.0, HistoryEntry{"2025-03-07", "p", 7, 0, 1}},
      {"beyond the range", 1, 1e30,
       HistoryEntry{"2025-03-07", "p", 1, std::numeric_limits<std::uint64_t>::max(), 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    ledger.record_usage("p", c.tokens, c.cost, kMarch7Noon);
    ledger.flush();
    if (!c.row) {
      EXPECT_FALSE(fs::exists(path));
    } else {
      ASSERT_EQ(on_disk().history.size(), 1u);
      EXPECT_EQ(on_disk().history[0], *c.row);
    }
  }
}

TEST_F(PlanLedgerTest, RowsOlderThanNinetyDaysGoAtTheNextWrite) {
  const std::string at_cutoff = ledger_day_key(kMarch7Noon - 90 * kDay);
  const std::string before_cutoff = ledger_day_key(kMarch7Noon - 91 * kDay);
  LedgerFile old;
  old.history = {{before_cutoff, "p", 1, 1, 1}, {at_cutoff, "p", 2, 2, 2},
                 {"2025-03-07", "p", 3, 3, 3}};
  write_file(path, serialize_plan_ledger_file(old));
  ledger.record_usage("p", 4, 0, kMarch7Noon);
  ledger.record_usage("q", 5, 0, kMarch7Noon);
  ledger.flush();
  EXPECT_EQ(at_cutoff, "2024-12-07");
  EXPECT_EQ(on_disk().history, (std::vector<HistoryEntry>{{at_cutoff, "p", 2, 2, 2},
                                                          {"2025-03-07", "p", 7, 3, 4},
                                                          {"2025-03-07", "q", 5, 0, 1}}));
}

// A short run records one call and ends before the five seconds pass: the end-of-process flush
// writes it, for every ledger the process opened.
TEST_F(PlanLedgerTest, TheEndOfTheProcessWritesWhatIsStillBuffered) {
  // The process ledgers keep the real clocks: the calls are made now.
  const fs::path other = dir / "other" / "plan_ledger.json";
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  plan_ledger_at(path).record_usage("p", 12, 0, now);
  plan_ledger_at(other).record_usage("q", 3, 0, now);
  flush_every_plan_ledger();
  ASSERT_EQ(on_disk().history.size(), 1u);
  EXPECT_EQ(on_disk().history[0].tokens, 12u);
  EXPECT_EQ(load_plan_ledger(other).history.size(), 1u);
  flush_every_plan_ledger();  // nothing pending: nothing changes
  EXPECT_EQ(on_disk().history.size(), 1u);
}

TEST_F(PlanLedgerTest, AFailedWriteKeepsItsRowsForTheNextFlush) {
  write_file(dir / "blocked", "a file where the ai folder should be");
  PlanLedger blocked(dir / "blocked" / "plan_ledger.json", clocks());
  blocked.record_usage("p", 10, 0, kMarch7Noon);
  blocked.flush();
  ASSERT_EQ(log.messages("ai.plan_ledger").size(), 1u);
  EXPECT_TRUE(log.messages("ai.plan_ledger")[0].starts_with("history flush failed: "));

  fs::remove(dir / "blocked");
  blocked.record_usage("p", 5, 0, kMarch7Noon);
  blocked.flush();
  const auto rows = load_plan_ledger(dir / "blocked" / "plan_ledger.json").history;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tokens, 15u);
  EXPECT_EQ(rows[0].calls, 2u);
}

TEST_F(PlanLedgerTest, QuotaReportsNeverMoveTheLedgerBack) {
  ledger.record_quota_usage("p", 500, 1000, 1);
  const struct {
    const char* name;
    std::uint64_t used, window;
    LedgerEntry expected;
  } cases[] = {
      {"an older window", 900, 999, {500, 1000, kMarch7Noon}},
      {"the same window with fewer tokens", 400, 1000, {500, 1000, kMarch7Noon}},
      {"the same window with more tokens", 600, 1000, {600, 1000, kMarch7Noon + 2}},
      {"a newer window with fewer tokens", 10, 2000, {10, 2000, kMarch7Noon + 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *wall_ = kMarch7Noon + static_cast<std::uint64_t>(&c - cases);  // stamps each row apart
    ledger.record_quota_usage("p", c.used, c.window, 1);
    EXPECT_EQ(on_disk().profiles.at("p"), c.expected);
  }
}

TEST_F(PlanLedgerTest, QuotaReportsWithinOneStepAreNotWritten) {
  ledger.record_quota_usage("p", 150, 1000, 100);
  fs::remove(path);
  ledger.record_quota_usage("p", 199, 1000, 100);  // still bucket 1
  EXPECT_FALSE(fs::exists(path));
  ledger.record_quota_usage("p", 200, 1000, 100);
  EXPECT_EQ(on_disk().profiles.at("p").used_tokens, 200u);
  EXPECT_EQ(plan_quota_granularity(99), 1u);
  EXPECT_EQ(plan_quota_granularity(5000), 50u);
  EXPECT_EQ(plan_quota_granularity(50'000'000), 10000u);
}

TEST_F(PlanLedgerTest, AnInvalidLedgerIsSetAsideAndReplacedByTheNextWrite) {
  write_file(path, "{ not json");
  EXPECT_EQ(on_disk(), LedgerFile{});
  EXPECT_EQ(read_file(dir / "ai" / "plan_ledger.json.corrupt.bak"), "{ not json");
  EXPECT_EQ(read_file(path), "{ not json");  // stays until the next write
  ledger.record_quota_usage("p", 1, 1, 1);
  const LedgerFile rewritten = on_disk();
  EXPECT_EQ(rewritten.version, 1u);
  EXPECT_EQ(rewritten.profiles.at("p").used_tokens, 1u);
}

TEST_F(PlanLedgerTest, SavingTheConfigurationMergesItsQuotaStateByWindow) {
  LedgerFile before;
  before.profiles = {{"older", {500, 2000, 1}}, {"equal", {500, 2000, 1}},
                     {"newer", {500, 2000, 1}}, {"dropped", {9, 9, 9}}};
  before.history = {{"2025-03-06", "dropped", 1, 1, 1}};
  write_file(path, serialize_plan_ledger_file(before));
  ledger.sync_from_profiles({profile_with_plan("older", quota(900, 1000)),
                             profile_with_plan("equal", quota(300, 2000)),
                             profile_with_plan("newer", quota(10, 3000)),
                             config::new_api_profile("dropped", "no plan any more")});
  const LedgerFile after = on_disk();
  EXPECT_EQ(after.profiles, (std::map<std::string, LedgerEntry>{
                                {"older", {500, 2000, 1}},
                                {"equal", {500, 2000, kMarch7Noon}},
                                {"newer", {10, 3000, kMarch7Noon}}}));
  EXPECT_EQ(after.history, before.history);
}

TEST_F(PlanLedgerTest, SavingWritesPendingUsageAndNothingWithoutPlansOrFile) {
  ledger.sync_from_profiles({config::new_api_profile("p", "p")});
  EXPECT_FALSE(fs::exists(path));
  ledger.record_usage("p", 3, 0, kMarch7Noon);
  ledger.sync_from_profiles({config::new_api_profile("p", "p")});
  EXPECT_EQ(on_disk().history.size(), 1u);
}

TEST_F(PlanLedgerTest, LoadingTheConfigurationTakesTheLedgerStateAndRollsWindows) {
  LedgerFile state;
  state.profiles = {{"ended", {700, kMarch7Noon - 5 * 3600, 1}},
                    {"running", {700, kMarch7Noon - 3600, 1}},
                    {"forever", {700, 1, 1}},
                    {"disabled", {700, 1, 1}}};
  write_file(path, serialize_plan_ledger_file(state));
  config::PlanQuota off = quota(0, 0);
  off.enabled = false;
  std::vector<config::ApiProfile> profiles = {
      profile_with_plan("ended", quota(0, 0, 5)), profile_with_plan("running", quota(0, 0, 5)),
      profile_with_plan("forever", quota(0, 0, 0)), profile_with_plan("disabled", off),
      profile_with_plan("unstarted", quota(3, 0, 5))};
  ledger.apply_to_profiles(profiles);
  EXPECT_EQ(profiles[0].plan->used_tokens, 0u);
  EXPECT_EQ(profiles[0].plan->window_started_at, kMarch7Noon);
  EXPECT_EQ(profiles[1].plan->used_tokens, 700u);
  EXPECT_EQ(profiles[1].plan->window_started_at, kMarch7Noon - 3600);
  EXPECT_EQ(profiles[2].plan->used_tokens, 700u);
  EXPECT_EQ(profiles[2].plan->window_started_at, 1u);
  EXPECT_EQ(*profiles[3].plan, off);
  EXPECT_EQ(profiles[4].plan->used_tokens, 3u);
  EXPECT_EQ(profiles[4].plan->window_started_at, kMarch7Noon);

  // A ledger without profile entries leaves the configuration untouched.
  write_file(path, R"({"version": 1, "profiles": {}, "history": []})");
  std::vector<config::ApiProfile> untouched = {profile_with_plan("x", quota(0, 0, 5))};
  ledger.apply_to_profiles(untouched);
  EXPECT_EQ(untouched[0].plan->window_started_at, 0u);
}

TEST(PlanQuotaTokensTest, TheMultiplierCountsOnlyWhenPositiveAndFinite) {
  const struct {
    double multiplier;
    std::uint64_t counted;
  } cases[] = {{1.0, 1000}, {1.5, 1500}, {0.0005, 1}, {0.0, 1000}, {-2.0, 1000},
               {std::numeric_limits<double>::infinity(), 1000},
               {std::numeric_limits<double>::quiet_NaN(), 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.multiplier);
    config::PlanQuota q;
    q.multiplier = c.multiplier;
    EXPECT_EQ(plan_quota_tokens(q, 1000), c.counted);
  }
}

TEST(LedgerDayKeyTest, UnrepresentableTimesAreTheEpochDay) {
  EXPECT_EQ(ledger_day_key(kMarch7Noon), "2025-03-07");
  EXPECT_EQ(ledger_day_key(std::numeric_limits<std::uint64_t>::max()), "1970-01-01");
}

// A second process holds the lock until the test lets it go; the write waits for it.
TEST_F(PlanLedgerTest, AnotherProcessHoldingTheLockDelaysTheWrite) {
  int locked[2], release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  fs::create_directories(path.parent_path());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = base::FileLock::try_lock(plan_ledger_lock_path(path));
    const char ok = (lock && *lock) ? 'y' : 'n';
    if (::write(locked[1], &ok, 1) != 1) ::_exit(2);
    char go;
    if (::read(release[0], &go, 1) != 1) ::_exit(3);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(locked[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  ledger.record_usage("p", 10, 0, kMarch7Noon);
  auto writing = std::async(std::launch::async, [&] { ledger.flush(); });
  EXPECT_EQ(writing.wait_for(200ms), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(path));

  ASSERT_EQ(::write(release[1], "g", 1), 1);
  writing.get();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(on_disk().history.at(0).tokens, 10u);
  EXPECT_TRUE(log.messages("ai.plan_ledger").empty());
  for (int fd : {locked[0], locked[1], release[0], release[1]}) ::close(fd);
}

TEST_F(PlanLedgerTest, AWriteGivesUpAfterTheLockBoundAndKeepsItsRows) {
  auto held = base::FileLock::try_lock(plan_ledger_lock_path(path));
  ASSERT_TRUE(held && *held);
  PlanLedgerClocks short_wait = clocks();
  short_wait.lock_wait = 20ms;
  PlanLedger impatient(path, short_wait);
  impatient.record_usage("p", 10, 0, kMarch7Noon);
  impatient.flush();
  EXPECT_EQ(log.messages("ai.plan_ledger"),
            std::vector<std::string>{"history flush failed: 锁定账本失败: 等待超时"});
  held->reset();
  impatient.flush();
  EXPECT_EQ(on_disk().history.at(0).tokens, 10u);
}

}  // namespace
}  // namespace zelt::provider

namespace zelt::provider {
namespace {

// The loader and saver hooks work on the data directory's ledger (a temporary one in this binary).
TEST(PlanLedgerHooksTest, ASavedQuotaStateReachesTheNextLoadedConfiguration) {
  config::AiConfig saved;
  saved.api_profiles = {profile_with_plan("hooked", quota(42, 1))};
  sync_plan_ledger_from_config(saved);
  EXPECT_EQ(plan_ledger_path().filename(), "plan_ledger.json");
  EXPECT_EQ(plan_ledger_path().parent_path().filename(), "ai");

  config::AiConfig loaded;
  loaded.api_profiles = {profile_with_plan("hooked", quota(0, 0))};
  apply_plan_ledger_to_config(loaded);
  EXPECT_EQ(loaded.api_profiles[0].plan->used_tokens, 42u);
  EXPECT_EQ(loaded.api_profiles[0].plan->window_started_at, 1u);

  record_plan_usage("hooked", 5, 0, base::unix_now_secs());
  flush_plan_usage(plan_ledger_path());
  EXPECT_EQ(load_plan_ledger(plan_ledger_path()).history.at(0).tokens, 5u);
}

}  // namespace
}  // namespace zelt::provider
