// The stored forms of the usage and plan ledgers, the managed service's state, the project's model
// overrides and the escalation record, read on both roads and written by every writer: what an
// earlier ledger holds must still read, and a damaged one must fail with the record's own words.
#include <gtest/gtest.h>

#include <limits>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/ledgers/plan_ledger.hpp"
#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "ai/provider/routing/model_router.hpp"
#include "ai/provider/routing/turn_routing.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::provider {
namespace {

using zelt::testing::expect_round_trip;
using zelt::testing::read_both;
using zelt::testing::text_error;
using zelt::testing::value_error;

constexpr const char* kLedgerRecordsTokens = R"({"prompt_tokens":1,"completion_tokens":2,"total_tokens":3})";

TEST(LedgerRecords, AUsageLedgerOfTheEarlierFormReadsWithoutItsLastTwoKeys) {
  const std::string older = fmt::format(
      R"({{"session":{0},"daily":{0},"monthly":{0},"daily_date":"2026-01-02","monthly_key":"2026-01",)"
      R"("estimated_cost_usd":0.5}})",
      kLedgerRecordsTokens);
  const auto ledger = read_both<UsageLedger>(older);
  EXPECT_EQ(ledger.memory_tokens_saved, 0u);
  EXPECT_EQ(ledger.background, BackgroundUsage{});
  EXPECT_EQ(ledger.session, (TokenUsage{.prompt_tokens = 1, .completion_tokens = 2, .total_tokens = 3}));
  // Written back, every one of the eight keys stands in the file, in order.
  const std::string compact = record::to_text_compact(ledger);
  EXPECT_TRUE(compact.ends_with(R"("estimated_cost_usd":0.5,"memory_tokens_saved":0,)"
                                R"("background":{"prompt_tokens":0,"completion_tokens":0,"cost_usd":0.0,"calls":0}})"))
      << compact;
  EXPECT_EQ(record::to_json(ledger).size(), 8u);
  expect_round_trip(ledger);
}

TEST(LedgerRecords, RefusalsNameTheKeyTheWidthOrTheRecord) {
  const struct {
    const char* what;
    std::string (*error)(std::string_view);
    std::string text;
    const char* message;
  } cases[] = {
      {"a token counter beyond 32 bits", &text_error<TokenUsage>,
       R"({"prompt_tokens":4294967296,"completion_tokens":0,"total_tokens":0})",
       "invalid value: integer `4294967296`, expected u32"},
      {"no total", &text_error<TokenUsage>, R"({"prompt_tokens":1,"completion_tokens":2})",
       "missing field `total_tokens`"},
      {"a background share has no defaults", &text_error<BackgroundUsage>, "{}", "missing field `prompt_tokens`"},
      {"a background share without calls", &value_error<BackgroundUsage>,
       R"({"prompt_tokens":1,"completion_tokens":2,"cost_usd":0.1})", "missing field `calls`"},
      {"a ledger without its day", &text_error<UsageLedger>, "{}", "missing field `session`"},
      {"a history row of four values", &text_error<HistoryEntry>, R"(["2026-01-02","p",1,2])",
       "invalid length 4, expected struct HistoryEntry with 5 elements"},
      {"a history row without its day", &value_error<HistoryEntry>,
       R"({"profile_id":"p","tokens":1,"cost_micros":2,"calls":3})", "missing field `day`"},
      {"a ledger entry of four values", &text_error<LedgerEntry>, "[1,2,3,4]", "trailing characters"},
      {"an attempt time with a fraction", &text_error<ManagedState>, R"({"last_attempt_at":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {"an attempt time beyond 63 bits", &text_error<ManagedState>,
       R"({"last_attempt_at":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {"a managed model price with a fraction", &text_error<ManagedState>, R"({"model_points":{"m1":1.5}})",
       "invalid type: floating point `1.5`, expected i64"},
      {"managed prices as a list", &value_error<ManagedState>, R"({"model_points":[]})",
       "invalid type: sequence, expected a map"},
      {"the managed switch as null", &text_error<ManagedState>, R"({"enabled":null})",
       "invalid type: null, expected a boolean"},
      {"an escalation's reason as null", &text_error<EscalationRecord>, R"({"reason":null})",
       "invalid type: null, expected a string"},
      {"an escalation as a word", &value_error<EscalationRecord>, R"("up")",
       "invalid type: string \"up\", expected struct EscalationRecord"},
      {"agent overrides as a list", &text_error<ProjectModelOverrides>, R"({"agents":["a"]})",
       "invalid type: sequence, expected a map"},
      {"a role override that is no text", &value_error<ProjectModelOverrides>, R"({"roles":{"r":1}})",
       "invalid type: integer `1`, expected a string"},
      {"overrides followed by a second object", &text_error<ProjectModelOverrides>, R"({} {"agents":{}})",
       "trailing characters"},
      {"an empty overrides file", &text_error<ProjectModelOverrides>, "", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error(c.text), c.message);
  }
}

// The positional forms of the usage records: the counters after the third and the ledger's last two
// keys take their defaults where an array stops, every other place must be filled.
TEST(LedgerRecords, UsageRecordsInArrayFormDefaultOnlyTheirLaterKeys) {
  const TokenUsage three{.prompt_tokens = 1, .completion_tokens = 2, .total_tokens = 3};
  EXPECT_EQ(read_both<TokenUsage>("[1,2,3]"), three);
  EXPECT_EQ(read_both<TokenUsage>(kLedgerRecordsTokens), three);
  EXPECT_EQ(read_both<TokenUsage>("[1,2,3,4,5]"),
            (TokenUsage{.prompt_tokens = 1, .completion_tokens = 2, .total_tokens = 3,
                        .prompt_cache_hit_tokens = 4, .prompt_cache_miss_tokens = 5}));
  EXPECT_EQ(read_both<BackgroundUsage>("[1,2,0.5,3]"),
            (BackgroundUsage{.prompt_tokens = 1, .completion_tokens = 2, .cost_usd = 0.5, .calls = 3}));

  const std::string six =
      fmt::format(R"([{0},{0},{0},"2025-03-07","2025-03",1.25])", "[1,2,3]");
  const auto ledger = read_both<UsageLedger>(six);
  EXPECT_EQ(ledger.monthly, three);
  EXPECT_EQ(ledger.daily_date, "2025-03-07");
  EXPECT_EQ(ledger.monthly_key, "2025-03");
  EXPECT_DOUBLE_EQ(ledger.estimated_cost_usd, 1.25);
  EXPECT_EQ(ledger.memory_tokens_saved, 0u);
  EXPECT_EQ(ledger.background, BackgroundUsage{});

  const struct {
    const char* what;
    std::string (*error)(std::string_view);
    std::string text;
    const char* message;
  } cases[] = {
      {"a ledger of five values", &text_error<UsageLedger>,
       fmt::format(R"([{0},{0},{0},"2025-03-07","2025-03"])", "[1,2,3]"),
       "invalid length 5, expected struct UsageLedger with 8 elements"},
      {"a ledger whose cost is text", &text_error<UsageLedger>,
       fmt::format(R"([{0},{0},{0},"2025-03-07","2025-03","1"])", "[1,2,3]"),
       "invalid type: string \"1\", expected f64"},
      {"a ledger whose daily counters lack their total", &text_error<UsageLedger>,
       fmt::format(R"([{0},[1,2],{0},"d","m",0])", "[1,2,3]"),
       "invalid length 2, expected struct TokenUsage with 5 elements"},
      {"saved tokens that are negative", &value_error<UsageLedger>,
       fmt::format(R"([{0},{0},{0},"d","m",0,-1])", "[1,2,3]"),
       "invalid value: integer `-1`, expected u32"},
      {"counters of two values", &text_error<TokenUsage>, "[1,2]",
       "invalid length 2, expected struct TokenUsage with 5 elements"},
      {"a counter with a fraction", &text_error<TokenUsage>, "[1,2,3.5]",
       "invalid type: floating point `3.5`, expected u32"},
      {"a background share of three values", &text_error<BackgroundUsage>, "[1,2,0.5]",
       "invalid length 3, expected struct BackgroundUsage with 4 elements"},
      {"a background share without a cost", &text_error<BackgroundUsage>,
       R"({"prompt_tokens":1,"completion_tokens":2,"calls":3})", "missing field `cost_usd`"},
      {"a ledger without its month", &text_error<UsageLedger>,
       fmt::format(R"({{"session":{0},"daily":{0},"monthly":{0},"daily_date":"d","estimated_cost_usd":0}})",
                   kLedgerRecordsTokens),
       "missing field `monthly_key`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error(c.text), c.message);
  }
}

TEST(LedgerRecords, PlanLedgerEntriesDefaultEveryKeyAndProfilesStandInByteOrder) {
  EXPECT_EQ(read_both<LedgerEntry>("{}"), LedgerEntry{});
  EXPECT_EQ(read_both<LedgerEntry>("[5]"), (LedgerEntry{.used_tokens = 5}));
  EXPECT_EQ(read_both<LedgerEntry>("[]"), LedgerEntry{});

  const auto file = read_both<LedgerFile>(
      R"({"version":1,"profiles":{"b":{"used_tokens":1},"a":{"used_tokens":2},"b":{"used_tokens":3}}})");
  ASSERT_EQ(file.profiles.size(), 2u);
  EXPECT_EQ(file.profiles.at("b").used_tokens, 3u);  // a profile id given twice keeps the later entry
  EXPECT_EQ(record::to_text_compact(file),
            R"({"version":1,"profiles":{"a":{"used_tokens":2,"window_started_at":0,"updated_at":0},)"
            R"("b":{"used_tokens":3,"window_started_at":0,"updated_at":0}},"history":[]})");
  EXPECT_EQ(record::to_text_pretty(read_both<LedgerFile>(R"({"version":1})")),
            "{\n  \"version\": 1,\n  \"profiles\": {},\n  \"history\": []\n}");
  expect_round_trip(file);
}

TEST(LedgerRecords, ManagedStateTakesASignedAttemptTimeAndShortArrays) {
  EXPECT_EQ(read_both<ManagedState>("{}"), ManagedState{});
  EXPECT_EQ(read_both<ManagedState>("[]"), ManagedState{});
  EXPECT_EQ(read_both<ManagedState>(R"({"last_attempt_at":-5})").last_attempt_at, -5);
  EXPECT_EQ(read_both<ManagedState>(R"({"last_attempt_at":9223372036854775807})").last_attempt_at,
            std::numeric_limits<std::int64_t>::max());
  const auto three = read_both<ManagedState>(R"([false,"t1",null])");
  EXPECT_FALSE(three.enabled);
  EXPECT_EQ(three.terminal_id, "t1");
  EXPECT_EQ(three.token, std::nullopt);
  EXPECT_EQ(read_both<ManagedState>(R"({"model_points":{"m1":120,"m1":80},"note":{"x":1}})").model_points,
            (std::map<std::string, std::int64_t>{{"m1", 80}}));
  EXPECT_EQ(record::to_text_compact(ManagedState{}),
            R"({"enabled":true,"terminal_id":null,"token":null,"model":null,"model_points":{},)"
            R"("language":null,"last_attempt_at":0,"last_error":null})");
  ManagedState negative;
  negative.last_attempt_at = -5;
  expect_round_trip(negative);
}

TEST(LedgerRecords, EscalationsAndOverridesReadTheirShortForms) {
  EXPECT_EQ(record::to_text_compact(read_both<EscalationRecord>(R"({"reason":"r"})")),
            R"({"from_profile":null,"to_profile":null,"from_effort":null,"to_effort":null,"reason":"r"})");
  EXPECT_EQ(read_both<EscalationRecord>(R"(["a","b"])"),
            (EscalationRecord{.from_profile = "a", .to_profile = "b"}));
  EXPECT_EQ(read_both<EscalationRecord>("[]"), EscalationRecord{});
  EXPECT_EQ(read_both<EscalationRecord>(R"({"from_effort":"any words"})").from_effort, "any words");

  EXPECT_EQ(read_both<ProjectModelOverrides>("[]"), ProjectModelOverrides{});
  EXPECT_EQ(read_both<ProjectModelOverrides>(R"({"agents":{"x":"p1","x":"p2","y":"  "},"extra":1})"),
            (ProjectModelOverrides{.agents = {{"x", "p2"}, {"y", "  "}}}));
}

}  // namespace
}  // namespace zelt::provider
