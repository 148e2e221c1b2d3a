// The entry and its nested records as the journal carries them: read from the members an enqueue
// line holds, and written back as the store appends them.
#include "ai/inbox/inbox_entry.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ai/inbox/inbox_event.hpp"
#include "base/testing/enumeration_words.hpp"

namespace zelt::inbox {
namespace {

// The entry of an enqueue line that carries `entry_text`, or the reader's message.
Result<InboxEntry> inbox_entry_from_line(std::string_view entry_text) {
  auto event = read_inbox_event(std::string(R"({"op":"enqueue","entry":)") + std::string(entry_text) + "}");
  if (!event) return std::unexpected(event.error());
  return std::get<inbox_event::Enqueue>(*event).entry;
}

// A pending entry with nothing but the nine keys every entry has.
InboxEntry inbox_entry_pending() {
  InboxEntry e;
  e.id = "inbox_1700000000000_0a1b2c3d";
  e.conversation_id = "telegram:42";
  e.source = "telegram";
  e.text = "明天的会改到三点";
  e.created_at_unix_ms = 1700000000000;
  return e;
}

constexpr std::string_view kInboxEntryNineKeys =
    R"({"id":"inbox_1700000000000_0a1b2c3d","conversation_id":"telegram:42","source":"telegram","kind":"followup",)"
    R"("phase":"next_turn","status":"pending","text":"明天的会改到三点","created_at_unix_ms":1700000000000,)"
    R"("priority":"normal"})";

// An attachment with its path and size alone.
InboxAttachment inbox_entry_attachment(std::string path, std::uint64_t size) {
  InboxAttachment a;
  a.path = std::move(path);
  a.size = size;
  return a;
}

// The nine keys with `members` put in before the closing brace.
std::string inbox_entry_nine_keys_and(std::string_view members) {
  std::string text(kInboxEntryNineKeys);
  text.insert(text.size() - 1, "," + std::string(members));
  return text;
}

// The nine keys with the members `from` replaced by `to`.
std::string inbox_entry_nine_keys_with(std::string_view from, std::string_view to) {
  std::string text(kInboxEntryNineKeys);
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(InboxEntry, TheWordsOfItsFourEnumerations) {
  zelt::testing::expect_enumeration_words<InboxKind>({"followup", "steer", "inject"});
  zelt::testing::expect_enumeration_words<InboxPhase>({"next_turn", "next_step"});
  zelt::testing::expect_enumeration_words<InboxStatus>({"pending", "claimed", "consumed", "discarded"});
  zelt::testing::expect_enumeration_words<InboxPriority>({"low", "normal", "high"});
}

TEST(InboxEntry, ReadsFromTheJournalLineAndIsWrittenInTableOrder) {
  InboxEntry full = inbox_entry_pending();
  full.team_id = "team-a";
  full.target_agent = "developer";
  full.kind = InboxKind::Steer;
  full.phase = InboxPhase::NextStep;
  full.status = InboxStatus::Consumed;
  full.text = "明天的会改到三点 \"说\"\n";
  full.correction_undo = "明天的会该到三点";
  full.correction_slot = CorrectionSlot{"whole", "该", "改", 2, true};
  full.correction_undo_slot = CorrectionSlot{"whole", std::nullopt, "该", 1, false};
  full.attachments = {{"/tmp/a.png", 10, 1699999999000, "ab12", -1}, inbox_entry_attachment("b.txt", 0)};
  full.priority = InboxPriority::High;
  full.idempotency_key = "msg-7";
  full.claimed_at_unix_ms = 1700000000100;
  full.lease_until_unix_ms = 1700000060100;
  full.claimed_by = "driver";
  full.turn_seq = 3;
  full.step_seq = 4;
  full.discard_reason = "";
  full.closed_at_unix_ms = 1700000000200;
  const std::string full_text =
      R"({"id":"inbox_1700000000000_0a1b2c3d","conversation_id":"telegram:42","source":"telegram",)"
      R"("team_id":"team-a","target_agent":"developer","kind":"steer","phase":"next_step","status":"consumed",)"
      R"("text":"明天的会改到三点 \"说\"\n","correction_undo":"明天的会该到三点",)"
      R"("correction_slot":{"slot":"whole","old_value":"该","new_value":"改","revision":2,"applied":true},)"
      R"("correction_undo_slot":{"slot":"whole","new_value":"该","revision":1,"applied":false},)"
      R"("attachments":[{"path":"/tmp/a.png","size":10,"mtime_ms":1699999999000,"sha256":"ab12","spill_id":-1},)"
      R"({"path":"b.txt","size":0}],"created_at_unix_ms":1700000000000,"priority":"high",)"
      R"("idempotency_key":"msg-7","claimed_at_unix_ms":1700000000100,"lease_until_unix_ms":1700000060100,)"
      R"("claimed_by":"driver","turn_seq":3,"step_seq":4,"discard_reason":"","closed_at_unix_ms":1700000000200})";

  InboxEntry steer = inbox_entry_pending();
  steer.kind = InboxKind::Steer;
  steer.phase = InboxPhase::NextStep;
  InboxEntry high = inbox_entry_pending();
  high.priority = InboxPriority::High;
  InboxEntry positional = inbox_entry_pending();
  positional.team_id = "t";
  positional.status = InboxStatus::Claimed;

  const std::string nine(kInboxEntryNineKeys);
  constexpr std::string_view kFollowupNextTurn = R"("kind":"followup","phase":"next_turn")";
  constexpr std::string_view kNormal = R"("priority":"normal")";
  const struct {
    const char* name;
    std::string text;
    InboxEntry value;
    std::string written;
  } cases[] = {
      {"the nine required keys alone", nine, inbox_entry_pending(), nine},
      {"null and empty optional keys are left out",
       inbox_entry_nine_keys_and(R"("team_id":null,"attachments":[],"correction_slot":null,"turn_seq":null)"),
       inbox_entry_pending(), nine},
      {"a key that names no field, holding nested values",
       inbox_entry_nine_keys_and(R"("extra":{"a":[1,{"b":null}]},"more":[[]])"), inbox_entry_pending(), nine},
      {"every key", full_text, full, full_text},
      {"keys in another order",
       R"({"priority":"normal","created_at_unix_ms":1700000000000,"text":"明天的会改到三点","status":"pending",)"
       R"("phase":"next_turn","kind":"followup","source":"telegram","conversation_id":"telegram:42",)"
       R"("id":"inbox_1700000000000_0a1b2c3d"})",
       inbox_entry_pending(), nine},
      {"steer at the next step", inbox_entry_nine_keys_with(kFollowupNextTurn, R"("kind":"steer","phase":"next_step")"),
       steer, inbox_entry_nine_keys_with(kFollowupNextTurn, R"("kind":"steer","phase":"next_step")")},
      {"a priority as a one-key object of null", inbox_entry_nine_keys_with(kNormal, R"("priority":{"high":null})"),
       high, inbox_entry_nine_keys_with(kNormal, R"("priority":"high")")},
      {"a priority as a one-key object of an empty object",
       inbox_entry_nine_keys_with(kNormal, R"("priority":{"high":{}})"), high,
       inbox_entry_nine_keys_with(kNormal, R"("priority":"high")")},
      {"the first 15 positions",
       R"(["inbox_1700000000000_0a1b2c3d","telegram:42","telegram","t",null,"followup","next_turn","claimed",)"
       R"("明天的会改到三点",null,null,null,[],1700000000000,"normal"])",
       positional, R"({"id":"inbox_1700000000000_0a1b2c3d","conversation_id":"telegram:42","source":"telegram",)"
                   R"("team_id":"t","kind":"followup","phase":"next_turn","status":"claimed","text":"明天的会改到三点",)"
                   R"("created_at_unix_ms":1700000000000,"priority":"normal"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = inbox_entry_from_line(c.text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(*read == c.value) << record::to_text_compact(*read);
    EXPECT_EQ(record::to_text_compact(*read), c.written);
  }
}

TEST(InboxEntry, AttachmentsReadFromTheEntryAndKeepOnlyTheirPresentKeys) {
  const struct {
    const char* name;
    const char* text;
    InboxAttachment value;
    const char* written;
  } cases[] = {
      {"path and size alone", R"({"path":"a.png","size":10})", inbox_entry_attachment("a.png", 10), R"({"path":"a.png","size":10})"},
      {"null optional keys", R"({"path":"a.png","size":10,"mtime_ms":null,"sha256":null,"spill_id":null})",
       inbox_entry_attachment("a.png", 10),
       R"({"path":"a.png","size":10})"},
      {"a negative spill id", R"({"spill_id":-1,"size":0,"path":""})", {"", 0, std::nullopt, std::nullopt, -1},
       R"({"path":"","size":0,"spill_id":-1})"},
      {"a key that names no field", R"({"path":"a.png","mime":"image/png","size":10})", inbox_entry_attachment("a.png", 10),
       R"({"path":"a.png","size":10})"},
      {"every key",
       R"({"path":"/图/a.png","size":18446744073709551615,"mtime_ms":1,"sha256":"","spill_id":-9223372036854775808})",
       {"/图/a.png", 18446744073709551615ULL, 1, "", std::numeric_limits<std::int64_t>::min()},
       R"({"path":"/图/a.png","size":18446744073709551615,"mtime_ms":1,"sha256":"","spill_id":-9223372036854775808})"},
      {"a path and a size by position", R"(["a.png",10])", inbox_entry_attachment("a.png", 10), R"({"path":"a.png","size":10})"},
      {"all five positions", R"(["a.png",10,null,"ff",9223372036854775807])",
       {"a.png", 10, std::nullopt, "ff", std::numeric_limits<std::int64_t>::max()}, R"({"path":"a.png","size":10,"sha256":"ff","spill_id":9223372036854775807})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = inbox_entry_from_line(inbox_entry_nine_keys_and(std::string(R"("attachments":[)") + c.text + "]"));
    ASSERT_TRUE(entry) << entry.error().message;
    ASSERT_EQ(entry->attachments.size(), 1u);
    EXPECT_TRUE(entry->attachments[0] == c.value);
    EXPECT_EQ(record::to_text_compact(entry->attachments[0]), c.written);
  }
}

TEST(InboxEntry, CorrectionSlotsTakeTheirRevisionAndFlagDefaults) {
  const struct {
    const char* name;
    const char* text;
    CorrectionSlot value;
    const char* written;
  } cases[] = {
      {"slot and new value alone", R"({"slot":"whole","new_value":"改"})", {"whole", std::nullopt, "改"},
       R"({"slot":"whole","new_value":"改","revision":0,"applied":false})"},
      {"no old value", R"({"applied":true,"revision":4294967295,"new_value":"b","slot":"time"})",
       {"time", std::nullopt, "b", 4294967295U, true},
       R"({"slot":"time","new_value":"b","revision":4294967295,"applied":true})"},
      {"every key", R"({"slot":"whole","old_value":"该","new_value":"改","revision":2,"applied":true})",
       {"whole", "该", "改", 2, true}, R"({"slot":"whole","old_value":"该","new_value":"改","revision":2,"applied":true})"},
      {"slot and new value by position", R"(["whole",null,"改"])", {"whole", std::nullopt, "改"},
       R"({"slot":"whole","new_value":"改","revision":0,"applied":false})"},
      {"all five positions", R"(["whole","a","b",3,true])", {"whole", "a", "b", 3, true},
       R"({"slot":"whole","old_value":"a","new_value":"b","revision":3,"applied":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = inbox_entry_from_line(inbox_entry_nine_keys_and(std::string(R"("correction_undo_slot":)") + c.text));
    ASSERT_TRUE(entry) << entry.error().message;
    ASSERT_TRUE(entry->correction_undo_slot);
    EXPECT_FALSE(entry->correction_slot);
    EXPECT_TRUE(*entry->correction_undo_slot == c.value);
    EXPECT_EQ(record::to_text_compact(*entry->correction_undo_slot), c.written);
  }
}

}  // namespace
}  // namespace zelt::inbox
