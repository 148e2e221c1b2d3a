// The journal on disk: the file name made from a conversation id, and the replay of real journal
// files with the effect of each event, the counted blank lines and the refused lines.
#include "ai/inbox/inbox_journal.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/inbox/test_support.hpp"
#include "base/hash.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::inbox {
namespace {

namespace fs = std::filesystem;
using testing::file_lines;

std::string inbox_journal_name(std::string_view id) { return inbox_journal_path("/d", id).filename().string(); }

TEST(InboxJournal, TheFileNameKeepsEightyCharactersOfTheIdAndItsDigest) {
  const std::string hundred(100, 'a');
  std::string eighty_chinese;
  for (int i = 0; i < 80; ++i) eighty_chinese += "字";
  const struct {
    const char* name;
    std::string id;
    std::string stem;
  } cases[] = {
      {"a channel, a colon and a number", "telegram:8812", "telegram_8812"},
      {"100 characters keep 80", hundred, std::string(80, 'a')},
      {"the allowed characters stay", "A-z.0_9", "A-z.0_9"},
      {"slashes, blanks and backslashes", "a/b c\\d", "a_b_c_d"},
      {"only underscores", "___", "conversation"},
      {"only Chinese characters", "会话甲", "conversation"},
      {"Chinese characters count as one each", "会话:x", "___x"},
      {"eighty Chinese characters, then letters", eighty_chinese + "abc", "conversation"},
      {"leading and trailing underscores stay", " a ", "_a_"},
      {"bytes that are no UTF-8 are replaced", "a\xff" "b", "a_b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = inbox_journal_path("/data/ai/inbox", c.id);
    EXPECT_EQ(path.parent_path(), fs::path("/data/ai/inbox"));
    EXPECT_EQ(path.filename().string(), c.stem + "-" + base::sha256_hex(c.id) + ".jsonl");
  }
  EXPECT_EQ(inbox_journal_name(hundred).find('-'), 80u);
  EXPECT_NE(inbox_journal_name("telegram:1"), inbox_journal_name("telegram/1"));
  EXPECT_NE(inbox_journal_name("会话甲"), inbox_journal_name("会话乙"));
  EXPECT_NE(inbox_journal_name("_"), inbox_journal_name("__"));

  const fs::path journal = inbox_journal_path("/d", "c1");
  EXPECT_EQ(inbox_journal_temp_path(journal), fs::path("/d") / ("c1-" + base::sha256_hex("c1") + ".jsonl.tmp"));
  EXPECT_EQ(inbox_journal_backup_path(journal), fs::path("/d") / ("c1-" + base::sha256_hex("c1") + ".jsonl.bak"));
}

// An entry line of `id` in `status`, with `extra` members after the required keys.
std::string inbox_journal_enqueue(std::string_view id, std::string_view text = "hi", std::string_view extra = "") {
  return fmt::format(R"({{"op":"enqueue","entry":{{"id":"{}","conversation_id":"c1","source":"web","kind":"followup",)"
                     R"("phase":"next_turn","status":"pending","text":"{}","created_at_unix_ms":5,"priority":"normal"{}}}}})",
                     id, text, extra);
}

struct InboxJournalReplayCase {
  const char* name;
  std::string file;
  // The entries after the replay, each written as the journal writes it, in id order.
  std::vector<std::string> entries;
};

std::vector<std::string> inbox_journal_written(const InboxEntries& entries) {
  std::vector<std::string> out;
  for (const auto& [id, entry] : entries) out.push_back(record::to_text_compact(entry));
  return out;
}

std::string inbox_journal_entry(std::string_view id, std::string_view text = "hi", std::string_view status = "pending",
                                std::string_view extra = "") {
  return fmt::format(R"({{"id":"{}","conversation_id":"c1","source":"web","kind":"followup","phase":"next_turn",)"
                     R"("status":"{}","text":"{}","created_at_unix_ms":5,"priority":"normal"{}}})",
                     id, status, text, extra);
}

TEST(InboxJournal, ReplayAppliesEachEventInOrder) {
  const std::string e1 = inbox_journal_enqueue("e1");
  const std::string e2 = inbox_journal_enqueue("e2");
  const std::string claim =
      R"({"op":"claim","ids":["e1","zz"],"owner":"w1","at_unix_ms":10,"lease_until_unix_ms":70})";
  const InboxJournalReplayCase cases[] = {
      {"no line feed after the last line", e1 + "\n" + e2, {inbox_journal_entry("e1"), inbox_journal_entry("e2")}},
      {"a carriage return before each line feed", e1 + "\r\n" + e2 + "\r\n",
       {inbox_journal_entry("e1"), inbox_journal_entry("e2")}},
      {"blank lines and a line of blanks and ideographic spaces", "\n   \n\u3000 \t\n  " + e1 + "  \n",
       {inbox_journal_entry("e1")}},
      {"an enqueue twice with one id keeps the second",
       e1 + "\n" + inbox_journal_enqueue("e1", "second") + "\n", {inbox_journal_entry("e1", "second")}},
      {"a claim of an unknown id changes nothing else", e1 + "\n" + claim + "\n",
       {inbox_journal_entry("e1", "hi", "claimed",
                            R"(,"claimed_at_unix_ms":10,"lease_until_unix_ms":70,"claimed_by":"w1")")}},
      {"a consume at 0 leaves the closing time absent",
       e1 + "\n" + claim + "\n" + R"({"op":"consume","id":"e1","at_unix_ms":0})" + "\n",
       {inbox_journal_entry("e1", "hi", "consumed", R"(,"claimed_at_unix_ms":10,"claimed_by":"w1")")}},
      {"a consume without its time", e1 + "\n" + claim + "\n" + R"({"op":"consume","id":"e1"})" + "\n",
       {inbox_journal_entry("e1", "hi", "consumed", R"(,"claimed_at_unix_ms":10,"claimed_by":"w1")")}},
      {"a consume at a time closes the entry then",
       e1 + "\n" + claim + "\n" + R"({"op":"consume","id":"e1","at_unix_ms":30})" + "\n",
       {inbox_journal_entry("e1", "hi", "consumed",
                            R"(,"claimed_at_unix_ms":10,"claimed_by":"w1","closed_at_unix_ms":30)")}},
      {"a discard with and without its time",
       e1 + "\n" + e2 + "\n" + R"({"op":"discard","id":"e1","reason":"用户撤回","at_unix_ms":9})" + "\n" +
           R"({"op":"discard","id":"e2","reason":""})" + "\n" + R"({"op":"discard","id":"e3","reason":"x"})" + "\n",
       {inbox_journal_entry("e1", "hi", "discarded", R"(,"discard_reason":"用户撤回","closed_at_unix_ms":9)"),
        inbox_journal_entry("e2", "hi", "discarded", R"(,"discard_reason":"")")}},
      {"a reclaim puts the claim back",
       e1 + "\n" + claim + "\n" + R"({"op":"reclaim","ids":["e1","e9"],"at_unix_ms":80})" + "\n",
       {inbox_journal_entry("e1")}},
      {"a later snapshot discards what came before",
       e1 + "\n" + e2 + "\n" + R"({"op":"snapshot","entries":[)" + inbox_journal_entry("s1") + "," +
           inbox_journal_entry("s2", "first") + "," + inbox_journal_entry("s2", "again") + "]}\n" +
           inbox_journal_enqueue("e3") + "\n",
       {inbox_journal_entry("e3"), inbox_journal_entry("s1"), inbox_journal_entry("s2", "again")}},
      {"an entry without attachments is written without the key",
       inbox_journal_enqueue("e1", "hi", R"(,"attachments":[],"unknown":{"k":[1]})") + "\n",
       {inbox_journal_entry("e1")}},
      {"an empty file", "", {}},
  };
  zelt::testing::ScopedTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path journal = dir / "journal.jsonl";
    zelt::testing::write_file(journal, c.file);
    auto replay = load_inbox_journal(journal);
    ASSERT_TRUE(replay) << replay.error().text();
    EXPECT_EQ(inbox_journal_written(replay->entries), c.entries);
    EXPECT_FALSE(replay->torn_tail_at);
  }
  auto missing = load_inbox_journal(dir / "none.jsonl");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->entries.empty());
}

TEST(InboxJournal, AnUnreadableLineFailsTheReplayWithItsNumberAndLeavesTheFile) {
  const std::string e1 = inbox_journal_enqueue("e1");
  const struct {
    const char* name;
    std::string file;
    const char* error;
  } cases[] = {
      {"an error on line 3 after two blank lines", "\n  \n" + std::string(R"({"op":"consume"})") + "\n" + e1 + "\n",
       "inbox corrupt: line 3: missing field `id`"},
      {"an unknown op", e1 + "\n" + R"({"op":"snooze","id":"e1"})" + "\n",
       "inbox corrupt: line 2: unknown variant `snooze`, expected one of `enqueue`, `claim`, `consume`, `discard`, "
       "`reclaim`, `snapshot` at line 1 column 14"},
      {"a half line followed by a whole one", R"({"op":"consume","id")" "\n" + e1 + "\n",
       "inbox corrupt: line 1: EOF while parsing an object at line 1 column 20"},
      {"a half line with its line feed at the end", e1 + "\n" + R"({"op":"consume","id")" + "\n",
       "inbox corrupt: line 2: EOF while parsing an object at line 1 column 20"},
      {"a half line followed by blanks without a line feed", e1 + "\n" + R"({"op":"consume","id")" + "\n  ",
       "inbox corrupt: line 2: EOF while parsing an object at line 1 column 20"},
      {"an entry that lacks its text", inbox_journal_enqueue("e1").replace(e1.find(R"("text")"), 12, "") + "\n",
       "inbox corrupt: line 1: missing field `text`"},
  };
  zelt::testing::ScopedTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path journal = dir / "journal.jsonl";
    zelt::testing::write_file(journal, c.file);
    auto replay = load_inbox_journal(journal);
    ASSERT_FALSE(replay);
    EXPECT_EQ(replay.error().kind, InboxError::Kind::Corrupt);
    EXPECT_EQ(replay.error().text(), c.error);
    EXPECT_EQ(zelt::testing::read_file(journal), c.file);
  }
  const fs::path folder = dir / "folder.jsonl";
  fs::create_directories(folder);
  auto unreadable = load_inbox_journal(folder);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, InboxError::Kind::Io);
}

// A write that stopped midway leaves a last line without its line feed: the replay keeps what
// came before, says so once, and the next append cuts the half line off.
TEST(InboxJournal, AHalfWrittenLastLineIsLeftOutAndCutBeforeTheNextAppend) {
  testing::TestClock clock;
  zelt::testing::ScopedTempDir dir;
  const std::string e1 = inbox_journal_enqueue("e1");
  for (const std::string& half : {std::string(R"({"op":"enqueue","entry":{"id":"e2","conv)"), std::string("{\r"),
                                 std::string("{\"op\"")}) {
    SCOPED_TRACE(half);
    const fs::path folder = dir / "inbox";
    fs::remove_all(folder);
    const fs::path journal = inbox_journal_path(folder, "c1");
    zelt::testing::write_file(journal, e1 + "\n" + half);

    auto replay = load_inbox_journal(journal);
    ASSERT_TRUE(replay) << replay.error().text();
    EXPECT_EQ(inbox_journal_written(replay->entries), std::vector<std::string>{inbox_journal_entry("e1")});
    ASSERT_TRUE(replay->torn_tail_at);
    EXPECT_EQ(*replay->torn_tail_at, e1.size() + 1);
    bool warned = false;
    for (const auto& line : log::read_main_log_tail(20))
      warned = warned || (line.find("[inbox.journal]") != std::string::npos &&
                          line.find(journal.filename().string()) != std::string::npos);
    EXPECT_TRUE(warned);

    auto store = open_inbox_store(folder, "c1", clock.clock());
    ASSERT_TRUE(store) << store.error().text();
    ASSERT_TRUE(discard_inbox_entry(*store, "e1", "gone"));
    const auto lines = file_lines(journal);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], e1);
    EXPECT_EQ(lines[1], fmt::format(R"({{"op":"discard","id":"e1","reason":"gone","at_unix_ms":{}}})", clock.now()));
    auto again = load_inbox_journal(journal);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_FALSE(again->torn_tail_at);
  }
}

// Every entry the store writes reads back equal, all 23 keys included.
TEST(InboxJournal, EveryEntryWrittenReadsBackEqual) {
  InboxEntry full;
  full.id = "inbox_1_0a1b2c3d";
  full.conversation_id = "telegram:42";
  full.source = "telegram";
  full.team_id = "ops";
  full.target_agent = "developer";
  full.kind = InboxKind::Inject;
  full.phase = InboxPhase::NextStep;
  full.status = InboxStatus::Discarded;
  full.text = "换行\n引号\"反斜杠\\\u0001";
  full.correction_undo = "旧";
  full.correction_slot = CorrectionSlot{"whole", "旧", "新", 4294967295u, true};
  full.correction_undo_slot = CorrectionSlot{"time", std::nullopt, "三点", 0, false};
  full.attachments = {InboxAttachment{"/a b/图.png", 18446744073709551615ull, 1, "ff", -7},
                      InboxAttachment{"x", 0, std::nullopt, std::nullopt, std::nullopt}};
  full.created_at_unix_ms = 18446744073709551615ull;
  full.priority = InboxPriority::Low;
  full.idempotency_key = "  key  ";
  full.claimed_at_unix_ms = 0;
  full.lease_until_unix_ms = 2;
  full.claimed_by = "";
  full.turn_seq = 3;
  full.step_seq = 4;
  full.discard_reason = "steer_ttl_expired";
  full.closed_at_unix_ms = 5;
  InboxEntry bare;
  bare.id = "b";

  zelt::testing::ScopedTempDir dir;
  const fs::path journal = dir / "j.jsonl";
  std::string lines;
  for (const InboxEvent& event : {InboxEvent(inbox_event::Enqueue{full}), InboxEvent(inbox_event::Enqueue{bare})})
    lines += write_inbox_event(event) + "\n";
  lines += write_inbox_event(inbox_event::Snapshot{{full, bare}}) + "\n";
  zelt::testing::write_file(journal, lines);
  auto replay = load_inbox_journal(journal);
  ASSERT_TRUE(replay) << replay.error().text();
  ASSERT_EQ(replay->entries.size(), 2u);
  EXPECT_TRUE(replay->entries.at(full.id) == full) << record::to_text_compact(replay->entries.at(full.id));
  EXPECT_TRUE(replay->entries.at("b") == bare);
}

}  // namespace
}  // namespace zelt::inbox
