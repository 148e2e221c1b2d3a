// The journal lines of the durable inbox: each event read from one line and written back, the
// refusals of damaged lines with their exact texts, and a journal an earlier run wrote.
#include "ai/inbox/inbox_event.hpp"

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/source_root.hpp"

namespace zelt::inbox {
namespace {

namespace e = inbox_event;

constexpr std::string_view kInboxEventEntry =
    R"({"id":"e1","conversation_id":"c1","source":"web","kind":"followup","phase":"next_turn","status":"pending",)"
    R"("text":"hi","created_at_unix_ms":5,"priority":"normal"})";

InboxEntry inbox_event_entry(std::string id) {
  InboxEntry entry;
  entry.id = std::move(id);
  entry.conversation_id = "c1";
  entry.source = "web";
  entry.text = "hi";
  entry.created_at_unix_ms = 5;
  return entry;
}

// The test entry's text with `from` replaced by `to`.
std::string inbox_event_entry_with(std::string_view from, std::string_view to) {
  std::string entry(kInboxEventEntry);
  entry.replace(entry.find(from), from.size(), to);
  return entry;
}

// An enqueue line whose entry is the test entry with `from` replaced by `to`.
std::string inbox_event_enqueue_with(std::string_view from, std::string_view to) {
  return R"({"op":"enqueue","entry":)" + inbox_event_entry_with(from, to) + "}";
}

// An enqueue line whose entry has the test entry's keys and `members` after them.
std::string inbox_event_enqueue_and(std::string_view members) {
  return inbox_event_enqueue_with(R"("priority":"normal")", R"("priority":"normal",)" + std::string(members));
}

TEST(InboxEvent, EachEventReadsFromItsLineAndIsWrittenWithOpFirst) {
  const std::string entry(kInboxEventEntry);
  const std::string enqueue_line = R"({"op":"enqueue","entry":)" + entry + "}";
  InboxEntry second = inbox_event_entry("e2");
  second.status = InboxStatus::Claimed;
  const std::string claim_line =
      R"({"op":"claim","ids":["a2","a1"],"owner":"w1","at_unix_ms":100,"lease_until_unix_ms":200})";
  const struct {
    const char* name;
    std::string line;
    InboxEvent value;
    std::string written;
  } cases[] = {
      {"an enqueue", enqueue_line, e::Enqueue{inbox_event_entry("e1")}, enqueue_line},
      {"an enqueue with op last", R"({"entry":)" + entry + R"(,"op":"enqueue"})", e::Enqueue{inbox_event_entry("e1")},
       enqueue_line},
      {"an enqueue by position", R"(["enqueue",)" + entry + "]", e::Enqueue{inbox_event_entry("e1")}, enqueue_line},
      {"a claim keeps the order of its ids", claim_line, e::Claim{{"a2", "a1"}, "w1", 100, 200}, claim_line},
      {"a claim of nothing by nobody", R"({"op":"claim","ids":[],"owner":"","at_unix_ms":0,"lease_until_unix_ms":0})",
       e::Claim{{}, "", 0, 0}, R"({"op":"claim","ids":[],"owner":"","at_unix_ms":0,"lease_until_unix_ms":0})"},
      {"a claim with op last and a key that names no field",
       R"({"ids":["a2","a1"],"note":{"x":[1]},"owner":"w1","at_unix_ms":100,"lease_until_unix_ms":200,"op":"claim"})",
       e::Claim{{"a2", "a1"}, "w1", 100, 200}, claim_line},
      {"a claim by position", R"(["claim",["a1"],"w1",1,2])", e::Claim{{"a1"}, "w1", 1, 2},
       R"({"op":"claim","ids":["a1"],"owner":"w1","at_unix_ms":1,"lease_until_unix_ms":2})"},
      {"a consume", R"({"op":"consume","id":"e1","at_unix_ms":18446744073709551615})",
       e::Consume{"e1", 18446744073709551615ULL}, R"({"op":"consume","id":"e1","at_unix_ms":18446744073709551615})"},
      {"a consume without its time", R"({"op":"consume","id":"e1"})", e::Consume{"e1", 0},
       R"({"op":"consume","id":"e1","at_unix_ms":0})"},
      {"a consume of the id alone by position", R"(["consume","e1"])", e::Consume{"e1", 0},
       R"({"op":"consume","id":"e1","at_unix_ms":0})"},
      {"a discard", R"({"op":"discard","id":"e1","reason":"用户撤回","at_unix_ms":7})", e::Discard{"e1", "用户撤回", 7},
       R"({"op":"discard","id":"e1","reason":"用户撤回","at_unix_ms":7})"},
      {"a discard without its time, by position", R"(["discard","e1","expired"])", e::Discard{"e1", "expired", 0},
       R"({"op":"discard","id":"e1","reason":"expired","at_unix_ms":0})"},
      {"a reclaim", R"({"op":"reclaim","ids":["a1","a2"],"at_unix_ms":9})", e::Reclaim{{"a1", "a2"}, 9},
       R"({"op":"reclaim","ids":["a1","a2"],"at_unix_ms":9})"},
      {"a reclaim without its time", R"({"op":"reclaim","ids":["a1"]})", e::Reclaim{{"a1"}, 0},
       R"({"op":"reclaim","ids":["a1"],"at_unix_ms":0})"},
      {"an empty snapshot", R"({"op":"snapshot","entries":[]})", e::Snapshot{}, R"({"op":"snapshot","entries":[]})"},
      {"a snapshot of two entries, one by position",
       R"({"op":"snapshot","entries":[)" + entry +
           R"(,["e2","c1","web",null,null,"followup","next_turn","claimed","hi",null,null,null,[],5,"normal"]]})",
       e::Snapshot{{inbox_event_entry("e1"), second}},
       R"({"op":"snapshot","entries":[)" + entry + "," + R"({"id":"e2","conversation_id":"c1","source":"web",)" +
           R"("kind":"followup","phase":"next_turn","status":"claimed","text":"hi","created_at_unix_ms":5,)" +
           R"("priority":"normal"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_inbox_event(c.line);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(*read == c.value) << write_inbox_event(*read);
    EXPECT_EQ(write_inbox_event(*read), c.written);
    auto again = read_inbox_event(write_inbox_event(c.value));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(*again == c.value);
  }
}

// Faults of an event's fields and of the entries inside it are found in the members held after
// the line was parsed: their texts carry no position.
TEST(InboxEvent, DamagedEventsFailWithTextsThatNameTheFault) {
  const std::string entry(kInboxEventEntry);
  const struct {
    const char* name;
    std::string line;
    const char* error;
  } cases[] = {
      // The entry.
      {"a second id with the same value", inbox_event_enqueue_with(R"("id":"e1")", R"("id":"e1","id":"e1")"),
       "duplicate field `id`"},
      {"kind and phase both missing", inbox_event_enqueue_with(R"("kind":"followup","phase":"next_turn",)", ""),
       "missing field `kind`"},
      {"text missing", inbox_event_enqueue_with(R"("text":"hi",)", ""), "missing field `text`"},
      {"a status word in another case", inbox_event_enqueue_with(R"("pending")", R"("Pending")"),
       "unknown variant `Pending`, expected one of `pending`, `claimed`, `consumed`, `discarded`"},
      {"a phase that is no word", inbox_event_enqueue_with(R"("next_turn")", R"("later")"),
       "unknown variant `later`, expected `next_turn` or `next_step`"},
      {"a negative creation time", inbox_event_enqueue_with(R"(:5,)", R"(:-1,)"),
       "invalid value: integer `-1`, expected u64"},
      {"a fractional creation time", inbox_event_enqueue_with(R"(:5,)", R"(:1.5,)"),
       "invalid type: floating point `1.5`, expected u64"},
      {"a creation time in a string", inbox_event_enqueue_with(R"(:5,)", R"(:"5",)"),
       "invalid type: string \"5\", expected u64"},
      {"a null priority", inbox_event_enqueue_with(R"("normal")", "null"),
       "invalid type: null, expected string or map"},
      {"a priority object holding 1", inbox_event_enqueue_with(R"("normal")", R"({"high":1})"),
       "invalid type: integer `1`, expected unit"},
      {"a priority object of two keys", inbox_event_enqueue_with(R"("normal")", R"({"low":null,"high":null})"),
       "invalid value: map, expected map with a single key"},
      {"a priority object of no key", inbox_event_enqueue_with(R"("normal")", "{}"),
       "invalid value: map, expected map with a single key"},
      {"null attachments", inbox_event_enqueue_and(R"("attachments":null)"),
       "invalid type: null, expected a sequence"},
      {"an entry of 3 positions", R"(["enqueue",["e1","c1","web"]])",
       "invalid length 5, expected struct InboxEntry with 23 elements"},
      {"an entry of 24 positions",
       R"(["enqueue",["e1","c1","web",null,null,"followup","next_turn","pending","hi",null,null,null,[],5,"normal",)"
       R"(null,null,null,null,null,null,null,null,null]])",
       "invalid length 24, expected 23 elements in sequence"},
      {"a string in place of the entry", R"({"op":"enqueue","entry":"e1"})",
       "invalid type: string \"e1\", expected struct InboxEntry"},
      {"a number in place of the entry", R"({"op":"enqueue","entry":7})",
       "invalid type: integer `7`, expected struct InboxEntry"},
      {"null in place of the entry", R"({"op":"enqueue","entry":null})",
       "invalid type: null, expected struct InboxEntry"},
      // Its correction slots.
      {"a correction slot without its new value", inbox_event_enqueue_and(R"("correction_slot":{"slot":"whole"})"),
       "missing field `new_value`"},
      {"a correction slot of one position", inbox_event_enqueue_and(R"("correction_slot":["whole"])"),
       "invalid length 2, expected struct CorrectionSlot with 5 elements"},
      {"a revision past 32 bits",
       inbox_event_enqueue_and(R"("correction_slot":{"slot":"whole","new_value":"b","revision":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      // Its attachments.
      {"an attachment without path and size", inbox_event_enqueue_and(R"("attachments":[{"sha256":"ff"}])"),
       "missing field `path`"},
      {"an attachment without size", inbox_event_enqueue_and(R"("attachments":[{"path":"a"}])"),
       "missing field `size`"},
      {"an attachment's key twice", inbox_event_enqueue_and(R"("attachments":[{"path":"a","size":1,"size":1}])"),
       "duplicate field `size`"},
      {"an attachment of one position", inbox_event_enqueue_and(R"("attachments":[["a.png"]])"),
       "invalid length 1, expected struct InboxAttachment with 5 elements"},
      {"an attachment of no position", inbox_event_enqueue_and(R"("attachments":[[]])"),
       "invalid length 0, expected struct InboxAttachment with 5 elements"},
      {"an attachment of six positions", inbox_event_enqueue_and(R"("attachments":[["a.png",1,null,null,null,0]])"),
       "invalid length 6, expected 5 elements in sequence"},
      {"a spill id past 63 bits",
       inbox_event_enqueue_and(R"("attachments":[{"path":"a","size":1,"spill_id":9223372036854775808}])"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"a negative size", inbox_event_enqueue_and(R"("attachments":[{"path":"a","size":-1}])"),
       "invalid value: integer `-1`, expected u64"},
      {"a size with a fraction", inbox_event_enqueue_and(R"("attachments":[{"path":"a","size":1.0}])"),
       "invalid type: floating point `1.0`, expected u64"},
      {"a string in place of an attachment", inbox_event_enqueue_and(R"("attachments":["a.png"])"),
       "invalid type: string \"a.png\", expected struct InboxAttachment"},
      {"the second attachment fails the entry",
       inbox_event_enqueue_and(R"("attachments":[{"path":"a","size":1},null])"),
       "invalid type: null, expected struct InboxAttachment"},
      // The events' own fields.
      {"an enqueue without its entry", R"({"op":"enqueue"})", "missing field `entry`"},
      {"an enqueue with its entry twice", R"({"op":"enqueue","entry":)" + entry + R"(,"entry":)" + entry + "}",
       "duplicate field `entry`"},
      {"an empty enqueue array", R"(["enqueue"])",
       "invalid length 0, expected struct variant InboxEvent::Enqueue with 1 element"},
      {"a claim without owner", R"({"op":"claim","ids":[],"at_unix_ms":0,"lease_until_unix_ms":0})",
       "missing field `owner`"},
      {"a claim without ids and owner", R"({"op":"claim","at_unix_ms":0,"lease_until_unix_ms":0})",
       "missing field `ids`"},
      {"a claim with its ids twice, equal",
       R"({"op":"claim","ids":["a1"],"ids":["a1"],"owner":"w1","at_unix_ms":0,"lease_until_unix_ms":0})",
       "duplicate field `ids`"},
      {"a negative lease", R"({"op":"claim","ids":[],"owner":"w1","at_unix_ms":0,"lease_until_unix_ms":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"a fractional lease", R"({"op":"claim","ids":[],"owner":"w1","at_unix_ms":0,"lease_until_unix_ms":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {"a lease in a string", R"({"op":"claim","ids":[],"owner":"w1","at_unix_ms":0,"lease_until_unix_ms":"200"})",
       "invalid type: string \"200\", expected u64"},
      {"null ids", R"({"op":"claim","ids":null,"owner":"w1","at_unix_ms":0,"lease_until_unix_ms":0})",
       "invalid type: null, expected a sequence"},
      {"ids holding a number", R"({"op":"claim","ids":["a1",2],"owner":"w1","at_unix_ms":0,"lease_until_unix_ms":0})",
       "invalid type: integer `2`, expected a string"},
      {"a claim of two positions", R"(["claim",["a1"],"w1"])",
       "invalid length 2, expected struct variant InboxEvent::Claim with 4 elements"},
      {"a claim of five positions", R"(["claim",["a1"],"w1",1,2,3])", "invalid length 5, expected 4 elements in sequence"},
      {"an empty consume array", R"(["consume"])",
       "invalid length 0, expected struct variant InboxEvent::Consume with 2 elements"},
      {"a consume at a negative time", R"({"op":"consume","id":"e1","at_unix_ms":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"a consume of three positions", R"(["consume","e1",0,"x"])", "invalid length 3, expected 2 elements in sequence"},
      {"a discard of the id alone", R"(["discard","e1"])",
       "invalid length 1, expected struct variant InboxEvent::Discard with 3 elements"},
      {"a discard without its reason", R"({"op":"discard","id":"e1"})", "missing field `reason`"},
      {"a reclaim without ids", R"({"op":"reclaim","at_unix_ms":1})", "missing field `ids`"},
      {"an empty snapshot array", R"(["snapshot"])",
       "invalid length 0, expected struct variant InboxEvent::Snapshot with 1 element"},
      {"a snapshot without entries", R"({"op":"snapshot"})", "missing field `entries`"},
      {"null entries", R"({"op":"snapshot","entries":null})", "invalid type: null, expected a sequence"},
      {"a snapshot whose second entry lacks its text",
       R"({"op":"snapshot","entries":[)" + entry + "," + inbox_event_entry_with(R"("text":"hi",)", "") + "]}",
       "missing field `text`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_inbox_event(c.line);
    ASSERT_FALSE(read) << write_inbox_event(*read);
    EXPECT_EQ(read.error().message, c.error);
  }
}

// A line that does not parse as JSON, that is no object or array, or whose `op` is missing or
// names no event, is reported where the fault stands (the tag is read from the line itself, not
// from held members): a torn last line of a journal shows as such.
TEST(InboxEvent, FaultsOfTheLineItselfCarryTheirPosition) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"({"op":"consume","id":"e1")", "EOF while parsing an object at line 1 column 25"},
      {R"({"op":"consume","id":"e1"} x)", "trailing characters at line 1 column 28"},
      {R"({"op":"consume","id":"e1",})", "trailing comma at line 1 column 27"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("consume")", "invalid type: string \"consume\", expected internally tagged enum InboxEvent at line 1 column 9"},
      {R"({"id":"e1"})", "missing field `op` at line 1 column 11"},
      {R"({"op":"Claim"})",
       "unknown variant `Claim`, expected one of `enqueue`, `claim`, `consume`, `discard`, `reclaim`, `snapshot` at "
       "line 1 column 13"},
      {R"({"op":1,"id":"e1"})", "invalid type: integer `1`, expected variant identifier at line 1 column 7"},
      {R"({"op":"claim","op":"claim"})", "duplicate field `op` at line 1 column 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto read = read_inbox_event(c.line);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.error);
  }
}

// A journal as an earlier run wrote it, one line per event kind, replays and is written back byte
// for byte.
TEST(InboxEvent, AJournalOfEveryEventKindIsWrittenBackByteForByte) {
  const std::string journal =
      ::zelt::testing::read_file(::zelt::testing::source_root() / "ai-core/ai/inbox/testdata/inbox_journal.jsonl");
  ASSERT_FALSE(journal.empty());
  ASSERT_EQ(journal.back(), '\n');
  std::istringstream lines(journal);
  std::string line;
  std::string written;
  std::vector<std::size_t> kinds;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    auto event = read_inbox_event(line);
    ASSERT_TRUE(event) << event.error().message;
    kinds.push_back(event->index());
    written += write_inbox_event(*event) + "\n";
  }
  EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(written, journal);
}

}  // namespace
}  // namespace zelt::inbox
