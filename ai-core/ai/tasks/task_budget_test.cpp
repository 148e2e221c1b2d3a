#include "ai/tasks/task_budget.hpp"

#include <gtest/gtest.h>

#include <string>
#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;
using testing::value_error;

TEST(TaskBudget, DefaultsAndLeftOutLimits) {
  for (const char* text : {"{}", "[]"}) {
    SCOPED_TRACE(text);
    const TaskBudget b = read_both<TaskBudget>(text);
    EXPECT_FALSE(b.max_cost_usd);
    EXPECT_FALSE(b.max_tokens);
    EXPECT_EQ(b.warn_at_percent, 80);
    EXPECT_TRUE(b.pause_on_exceed);
  }
  const TaskBudget cost = read_both<TaskBudget>(R"({"max_cost_usd":2,"max_tokens":null})");
  EXPECT_EQ(cost.max_cost_usd, 2.0);
  EXPECT_FALSE(cost.max_tokens);
  EXPECT_EQ(record::to_text_compact(cost), R"({"max_cost_usd":2.0,"warn_at_percent":80,"pause_on_exceed":true})");
  EXPECT_EQ(record::to_text_pretty(TaskBudget{}), "{\n  \"warn_at_percent\": 80,\n  \"pause_on_exceed\": true\n}");
  // The array form puts the cost limit first.
  const TaskBudget array = read_both<TaskBudget>("[1.5,1000]");
  EXPECT_EQ(array.max_cost_usd, 1.5);
  EXPECT_EQ(array.max_tokens, 1000u);
}

TEST(TaskBudget, BadValuesAndTheDispatchReader) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"warn_at_percent":300})", "invalid value: integer `300`, expected u8"},
      {R"({"warn_at_percent":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"max_tokens":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"max_cost_usd":"2"})", "invalid type: string \"2\", expected f64"},
      {R"({"pause_on_exceed":null})", "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<TaskBudget>(c.json), c.error);
    EXPECT_EQ(value_error<TaskBudget>(c.json), c.error);
  }
  EXPECT_EQ(task_budget_from_value(nlohmann::json(true)).error().message,
            "invalid type: boolean `true`, expected struct TaskBudget");
  TaskBudget b;
  b.max_cost_usd = 0.1;
  b.max_tokens = 18446744073709551615ull;
  b.warn_at_percent = 255;
  b.pause_on_exceed = false;
  testing::expect_round_trip(b);
}

TEST(BudgetState, WritesEveryKeyAndAnAbsentMessageAsNull) {
  BudgetState s;
  s.date = "2026-12-19";
  s.cost_usd = 0.25;
  s.total_tokens = 10;
  s.last_run_at = -5;
  EXPECT_EQ(record::to_text_compact(s),
            R"({"date":"2026-12-19","cost_usd":0.25,"prompt_tokens":0,"completion_tokens":0,"total_tokens":10,)"
            R"("warned":false,"blocked":false,"last_run_at":-5,"last_message":null})");
  auto back = record::from_text<BudgetState>(record::to_json(s).dump());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, s);
  EXPECT_FALSE(back->last_message);
  s.last_message = "预算已用完";
  testing::expect_round_trip(s);
  EXPECT_EQ(read_both<BudgetState>("{}"), BudgetState{});
  EXPECT_EQ(read_both<BudgetState>("[]"), BudgetState{});
  EXPECT_EQ(text_error<BudgetState>(R"({"date":"x","date":"y"})"), "duplicate field `date`");
}

// The budget file's text entry: numbers by their field's width, null only for the message.
TEST(BudgetState, TheFileEntry) {
  const auto dated = budget_state_from_json(R"(["2026-12-27"])");
  ASSERT_TRUE(dated) << dated.error().message;
  BudgetState want;
  want.date = "2026-12-27";
  EXPECT_EQ(*dated, want);
  const auto counted = budget_state_from_json(R"({"cost_usd":3,"total_tokens":18446744073709551615,"last_message":null})");
  ASSERT_TRUE(counted) << counted.error().message;
  EXPECT_EQ(counted->cost_usd, 3.0);
  EXPECT_EQ(counted->total_tokens, 18446744073709551615ull);
  EXPECT_FALSE(counted->last_message);
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"cost_usd":null})", "invalid type: null, expected f64 at line 1 column 16"},
      {R"({"total_tokens":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 18"},
      {R"({"warned":null})", "invalid type: null, expected a boolean at line 1 column 14"},
      {R"({} {})", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = budget_state_from_json(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
  }
}

}  // namespace
}  // namespace zelt::tasks
