#include "ai/tasks/notification_entry.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;

const std::string kNeverDeliveredCompact =
    R"({"id":"n1","task_id":null,"task_name":null,"channel":"email","target":null,"severity":"info","title":"t",)"
    R"("body":"b","dedupe_key":null,"ack_required":false,"escalate_after_secs":0,"escalate_to":[],"max_attempts":5,)"
    R"("status":"queued","attempts":0,"next_attempt_at":0,"created_at":7,"updated_at":0,"sent_at":null,)"
    R"("acked_at":null,"escalated_at":null,"last_error":null})";

TEST(NotificationEntry, TextInValueAndTheThreeFormsOut) {
  const struct {
    std::string text;
    std::string compact;
  } cases[] = {
      // Never delivered: only the required members given.
      {R"({"id":"n1","channel":"email","title":"t","body":"b","created_at":7})", kNeverDeliveredCompact},
      {R"(["n1",null,null,"email",null,"info","t","b",null,false,0,[],5,"queued",0,0,7])", kNeverDeliveredCompact},
      {R"({"id":"n1","task_id":"t1","task_name":"nightly","channel":{"telegram":null},"target":"chat","severity":"critical",)"
       R"("title":"t","body":"b","dedupe_key":"k","ack_required":true,"escalate_after_secs":600,"escalate_to":["discord"],)"
       R"("max_attempts":0,"status":{"acked":null},"attempts":2,"next_attempt_at":9,"created_at":7,"updated_at":8,)"
       R"("sent_at":8,"acked_at":9,"escalated_at":10,"last_error":"timeout"})",
       R"({"id":"n1","task_id":"t1","task_name":"nightly","channel":"telegram","target":"chat","severity":"critical",)"
       R"("title":"t","body":"b","dedupe_key":"k","ack_required":true,"escalate_after_secs":600,"escalate_to":["discord"],)"
       R"("max_attempts":0,"status":"acked","attempts":2,"next_attempt_at":9,"created_at":7,"updated_at":8,)"
       R"("sent_at":8,"acked_at":9,"escalated_at":10,"last_error":"timeout"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto entry = read_both<NotificationEntry>(c.text);
    EXPECT_EQ(record::to_text_compact(entry), c.compact);
    EXPECT_EQ(nlohmann::ordered_json::parse(record::to_text_pretty(entry)).dump(), c.compact);
    EXPECT_EQ(record::to_json(entry).dump(), nlohmann::json::parse(c.compact).dump());
    testing::expect_round_trip(entry);
  }
  const auto fresh = read_both<NotificationEntry>(cases[0].text);
  EXPECT_EQ(fresh.status, NotificationStatus::Queued);
  EXPECT_EQ(fresh.severity, NotificationSeverity::Info);
  EXPECT_EQ(record::to_json(fresh).dump().rfind(R"({"ack_required":false,"acked_at":null,"attempts":0,"body":"b",)", 0), 0u);
}

TEST(NotificationEntry, Refusals) {
  const std::string limit = ", expected struct NotificationEntry with 22 elements";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"id":"n1","channel":"email","title":"t","body":"b"})", "missing field `created_at`"},
      {R"(["n1","t1"])", "invalid length 3" + limit},
      {R"(["n1",null,null,"log",null,"info","t","b",null,false,0,[],5,"queued",0,0])", "invalid length 16" + limit},
      // An enumeration refuses null like any other non-word.
      {R"({"severity":null})", "expected value"},
      {R"({"status":"done"})", "unknown variant `done`, expected one of `queued`, `sent`, `failed`, `acked`, `skipped`"},
      {R"({"escalate_to":null})", "invalid type: null, expected a sequence"},
      {R"({"escalate_to":["Email"]})",
       "unknown variant `Email`, expected one of `status_bar`, `log`, `telegram`, `discord`, `email`"},
      {R"({"escalate_after_secs":-1})", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<NotificationEntry>(c.text), c.message);
  }
}

}  // namespace
}  // namespace zelt::tasks
