#include "ai/agent_org/secondmate_job.hpp"

#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"

namespace zelt::agent_org {
namespace {

using tasks::testing::read_both;
using tasks::testing::text_error;
using tasks::testing::value_error;

constexpr const char* kMinimal =
    R"({"schema":1,"job_id":"j1","org_id":"o","work_item_id":"w","secondmate_id":"s","mode":"remote",)"
    R"("role":"dev","agent":"coder","title":"修复","goal":"g"})";

TEST(SecondmateJobRequest, MissingKeysTakeTheirDefaults) {
  const SecondmateJobRequest r = read_both<SecondmateJobRequest>(kMinimal);
  EXPECT_EQ(r.instructions, "");
  EXPECT_TRUE(r.context_paths.empty());
  EXPECT_FALSE(r.workspace_key);
  EXPECT_EQ(r.limits, SecondmateLimits{});
  EXPECT_EQ(r.limits.max_rounds, 12u);
  EXPECT_EQ(r.limits.max_tokens, 200000u);
  EXPECT_EQ(r.limits.max_cost_usd, 1.0);
  EXPECT_EQ(r.limits.timeout_secs, 1800u);

  std::string with_limits(kMinimal);
  with_limits.back() = ',';
  with_limits += R"("limits":{"max_rounds":3,"max_cost_usd":2}})";
  const SecondmateJobRequest limited = read_both<SecondmateJobRequest>(with_limits);
  EXPECT_EQ(limited.limits.max_rounds, 3u);
  EXPECT_EQ(limited.limits.max_cost_usd, 2.0);
  EXPECT_EQ(limited.limits.max_tokens, 200000u);
  EXPECT_EQ(limited.limits.timeout_secs, 1800u);
  for (const char* empty : {"{}", "[]"}) EXPECT_EQ(read_both<SecondmateLimits>(empty), SecondmateLimits{}) << empty;
}

TEST(SecondmateJobRequest, RefusedRequests) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"schema":1,"job_id":"j","org_id":"o","work_item_id":"w","secondmate_id":"s","mode":"m","role":"r",)"
       R"("agent":"a","title":"t"})",
       "missing field `goal`"},
      {R"({"schema":256})", "invalid value: integer `256`, expected u8"},
      {R"({"schema":1,"limits":{"max_rounds":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"schema":1,"limits":"none"})", "invalid type: string \"none\", expected struct SecondmateLimits"},
      {R"([1,"j","o","w","s","m","r","a","t"])", "invalid length 9, expected struct SecondmateJobRequest with 17 elements"},
      {R"([1,"j","o","w","s","m","r","a","t","g","","","",[],null,null])",
       "invalid type: null, expected struct SecondmateLimits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<SecondmateJobRequest>(c.json), c.error);
    EXPECT_EQ(value_error<SecondmateJobRequest>(c.json), c.error);
  }
  auto array = record::from_text<SecondmateJobRequest>(R"([1,"j","o","w","s","m","r","a","t","g","","","",[],null])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->limits, SecondmateLimits{});
  // `workspace_key` is none when missing, in the array form too.
  auto short_array = record::from_text<SecondmateJobRequest>(R"([1,"j","o","w","s","m","r","a","t","g","","","",[]])");
  ASSERT_TRUE(short_array) << short_array.error().message;
  EXPECT_FALSE(short_array->workspace_key);
}

TEST(SecondmateJobRequest, WritesAllSeventeenKeysAndReadsBackEqual) {
  SecondmateJobRequest r = read_both<SecondmateJobRequest>(kMinimal);
  EXPECT_EQ(record::to_text_compact(r),
            R"({"schema":1,"job_id":"j1","org_id":"o","work_item_id":"w","secondmate_id":"s","mode":"remote",)"
            R"("role":"dev","agent":"coder","title":"修复","goal":"g","instructions":"","brief_markdown":"",)"
            R"("acceptance":"","context_paths":[],"workspace_key":null,)"
            R"("limits":{"max_rounds":12,"max_tokens":200000,"max_cost_usd":1.0,"timeout_secs":1800},)"
            R"("idempotency_key":""})");
  tasks::testing::expect_round_trip(r);
  r.workspace_key = "ws-1";
  r.context_paths = {"src/", "docs/设计.md"};
  r.brief_markdown = "# Brief\n\n- a";
  r.limits.max_cost_usd = 0.5;
  r.idempotency_key = "k";
  tasks::testing::expect_round_trip(r);
}

// The job routes write the status with every key in the declared order, absent ones as null and
// a cost that is no number as null; the client reads any subset of the keys back.
TEST(SecondmateJobStatus, WritesEveryKeyInOrderAndReadsMissingKeysAsDefaults) {
  SecondmateJobStatus queued{.job_id = "smjob-1", .status = "queued", .progress = "queued",
                             .created_at = "2026-01-01 00:00:00", .updated_at = "2026-01-01 00:00:00"};
  EXPECT_EQ(record::to_text_compact(queued),
            R"({"job_id":"smjob-1","status":"queued","progress":"queued","usage":{"tokens":0,"cost_usd":0.0},)"
            R"("result":null,"error":null,"created_at":"2026-01-01 00:00:00","updated_at":"2026-01-01 00:00:00"})");
  queued.usage.cost_usd = std::numeric_limits<double>::quiet_NaN();
  queued.result = SecondmateJobResult{.summary = "s", .report_markdown = "# r"};
  EXPECT_NE(record::to_text_compact(queued).find(R"("usage":{"tokens":0,"cost_usd":null},"result":{"summary":"s",)"
                                                 R"("report_markdown":"# r","warnings":[]})"),
            std::string::npos);
  EXPECT_EQ(read_both<SecondmateJobStatus>(R"({"status":"done","usage":{"tokens":7},"extra":1})"),
            (SecondmateJobStatus{.status = "done", .usage = {.tokens = 7}}));
}

}  // namespace
}  // namespace zelt::agent_org
