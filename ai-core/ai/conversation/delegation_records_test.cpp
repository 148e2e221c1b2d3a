#include "ai/conversation/delegation_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::conversation {
namespace {

TEST(DelegationRecords, AreWrittenByNameInFieldOrderWithTheTeamLeftOutWhenAbsent) {
  const DelegationRecord with_team{"ops", "Ops", "deployer", "ship it", "shipped", true, 3, 7, "completed", "qa"};
  const DelegationRecord without{"dev", "Dev", std::nullopt, "fix", "no budget", false, 8, 40, "limit", std::nullopt};
  const PendingDelegationDelivery pending{"ops", "Ops", std::nullopt, "❌ body", 7, 1700000000, 1700000060};
  const struct {
    std::string written;
    std::string expected;
  } cases[] = {
      {record::to_text_compact(with_team),
       R"({"agent_id":"ops","agent_name":"Ops","role_id":"deployer","task":"ship it","reply":"shipped",)"
       R"("success":true,"rounds":3,"calls":7,"stop_reason":"completed","team_id":"qa"})"},
      {record::to_text_compact(without),
       R"({"agent_id":"dev","agent_name":"Dev","role_id":null,"task":"fix","reply":"no budget",)"
       R"("success":false,"rounds":8,"calls":40,"stop_reason":"limit"})"},
      {record::to_text_compact(pending),
       R"({"agent_id":"ops","agent_name":"Ops","parent_call_id":null,"body":"❌ body","attempts":7,)"
       R"("created_at_secs":1700000000,"next_retry_at_secs":1700000060})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.written, c.expected);
  }
  EXPECT_EQ(record::from_text<DelegationRecord>(cases[0].written).value(), with_team);
  EXPECT_EQ(record::from_text<DelegationRecord>(cases[1].written).value(), without);
  EXPECT_EQ(record::from_text<PendingDelegationDelivery>(cases[2].written).value(), pending);
}

TEST(DelegationRecords, ReadByFieldNameWithTheirMissingKeyRules) {
  const struct {
    const char* json;
    const char* error;  // nullptr: reads
  } cases[] = {
      {R"({"agent_id":"a","agent_name":"A","task":"t","reply":"r","success":true,"rounds":1,"calls":2,)"
       R"("stop_reason":"completed","extra":1})",
       nullptr},
      {R"({"agent_id":"a","agent_name":"A","task":"t","reply":"r","success":true,"rounds":1,"calls":2})", nullptr},
      {R"({"agent_id":"a","agent_name":"A","task":"t","reply":"r","success":"yes","rounds":1,"calls":2,)"
       R"("stop_reason":"completed"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"agent_id":"a","agent_name":"A","task":"t","reply":"r","success":true,"rounds":-1,"calls":2,)"
       R"("stop_reason":"completed"})",
       "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = record::from_json<DelegationRecord>(nlohmann::json::parse(c.json));
    if (!c.error) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(read->role_id, std::nullopt);
      EXPECT_EQ(read->team_id, std::nullopt);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.error);
    }
  }
  auto pending = record::from_json<PendingDelegationDelivery>(
      nlohmann::json::parse(R"({"agent_id":"a","agent_name":"A","parent_call_id":"c","body":"b"})"));
  ASSERT_TRUE(pending) << pending.error().message;
  EXPECT_EQ(*pending, (PendingDelegationDelivery{"a", "A", "c", "b", 0, 0, 0}));
}

}  // namespace
}  // namespace zelt::conversation
