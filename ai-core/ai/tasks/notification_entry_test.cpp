#include "ai/tasks/notification_entry.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tasks/notification_policy.hpp"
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
      {R"({"escalate_to":["email",null]})", "expected value"},
      {R"({"max_attempts":null})", "invalid type: null, expected u32"},
      {R"({"created_at":1.0})", "invalid type: floating point `1.0`, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<NotificationEntry>(c.text), c.message);
  }
}

TEST(NotificationEntry, EscalationChannelsKeepTheirOrderAndOtherKeysSkip) {
  const auto entry = read_both<NotificationEntry>(
      R"({"id":"n","channel":"log","title":"t","body":"b","created_at":1,"escalate_to":["email","log"],"x":{"y":[]}})");
  EXPECT_EQ(entry.escalate_to, (std::vector<NotifyChannel>{NotifyChannel::Email, NotifyChannel::Log}));
}

// The policy a task carries under `notify_policy`: every key defaulted, so the short forms read.
TEST(NotificationPolicy, ShortFormsTakeTheDefaults) {
  const NotificationPolicy acknowledged{true, 0, {}, 5};
  const struct {
    std::string text;
    NotificationPolicy policy;
  } cases[] = {
      {"{}", NotificationPolicy{}},
      {"[]", NotificationPolicy{}},
      {"[true]", acknowledged},
      {R"({"ack_required":true,"other":1})", acknowledged},
      {R"([false,60,["telegram"],0])", NotificationPolicy{false, 60, {NotifyChannel::Telegram}, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<NotificationPolicy>(c.text), c.policy);
  }
  EXPECT_EQ(NotificationPolicy{}.max_attempts, 5u);
  EXPECT_EQ(text_error<NotificationPolicy>(R"({"escalate_to":null})"), "invalid type: null, expected a sequence");
  EXPECT_EQ(text_error<NotificationPolicy>("[true,0,[],5,1]"), "trailing characters");
}

TEST(OutboxFile, ReadWholeOrFailWholeAndWrittenFilesReadBack) {
  const std::string entry = R"({"id":"n1","channel":"email","title":"t","body":"b","created_at":7})";
  const struct {
    std::string text;
    std::size_t entries;
    std::string error;
  } cases[] = {
      {"{}", 0, ""},
      {"[]", 0, ""},
      {"[1]", 0, ""},
      {R"({"version":1,"entries":[)" + entry + "," + entry + "]}", 2, ""},
      // One bad entry loses the whole file.
      {R"({"entries":[)" + entry + R"(,{"id":"n2"}]})", 0, "missing field `channel`"},
      {R"({"entries":null})", 0, "invalid type: null, expected a sequence"},
      {R"({"entries":{}})", 0, "invalid type: map, expected a sequence"},
      {"{} x", 0, "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto file = outbox_file_from_json(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(file) << file.error().message;
      EXPECT_EQ(file->entries.size(), c.entries);
    } else {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().message.substr(0, file.error().message.rfind(" at line ")), c.error);
    }
  }

  OutboxFile outbox{1, {read_both<NotificationEntry>(entry), read_both<NotificationEntry>(entry)}};
  outbox.entries[1].id = "n2";
  outbox.entries[1].status = NotificationStatus::Failed;
  outbox.entries[1].last_error = "smtp: 550 ——拒收";
  outbox.entries[1].escalate_to = {NotifyChannel::StatusBar, NotifyChannel::Log};
  const std::string text = outbox_file_to_json(outbox);
  EXPECT_EQ(outbox_file_from_json(text), outbox);
  EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"entries\": [\n    {\n      \"id\": \"n1\",", 0), 0u);
}

}  // namespace
}  // namespace zelt::tasks
