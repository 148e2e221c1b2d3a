#include "ai/conversation/turn_journal.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/conversation/conversation_testing.hpp"
#include "base/hash.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::conversation {
namespace {

using ::testing::HasSubstr;

class TurnJournalTest : public testing::ConversationStoreTest {
 protected:
  static JournalEntry entry(std::string turn, JournalKind kind, std::int64_t ts = 100,
                           std::string conversation = "conv-1") {
    JournalEntry e;
    e.conversation_id = std::move(conversation);
    e.turn_id = std::move(turn);
    e.kind = kind;
    e.ts = ts;
    return e;
  }
  static std::filesystem::path path(std::string_view id) { return *journal_path(id); }
};

// One journal line's edge texts: what each reads as, or the one error it gives on both roads.
TEST(TurnJournalEntry, EdgeTextsReadOrFailExactly) {
  using zelt::testing::read_both;
  for (const char* text : {"{}", "[]", R"([1,0,"c","t",0,0])"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_both<JournalEntry>(text).kind, JournalKind::Abort);
  }
  EXPECT_EQ(read_both<JournalEntry>("{}"), JournalEntry{});
  EXPECT_EQ(read_both<JournalEntry>("{}").schema_version, 1u);
  EXPECT_EQ(read_both<JournalEntry>(R"({"kind":{"resume":null}})").kind, JournalKind::Resume);
  EXPECT_FALSE(read_both<JournalEntry>(R"({"approval":null})").approval);
  EXPECT_EQ(read_both<JournalEntry>(R"({"schema_version":65535})").schema_version, 65535u);
  EXPECT_EQ(read_both<JournalEntry>(R"({"round":4294967295})").round, 4294967295u);
  EXPECT_EQ(read_both<JournalEntry>(R"({"ts":-5,"other":{"a":[1]}})").ts, -5);

  JournalEntry full;
  full.turn_id = "t";
  full.approval = JournalApproval::PolicyDenied;
  full.step_id = 3;
  const auto written = record::to_json<JournalEntry, nlohmann::ordered_json>(full);
  EXPECT_EQ(written.size(), 21u);
  EXPECT_EQ(written["call_id"], nullptr);
  zelt::testing::expect_round_trip(full);

  const std::string twelve =
      "expected one of `turn_start`, `model_reply`, `tool_requested`, `tool_approved`, `tool_rejected`, "
      "`tool_result`, `tool_error`, `checkpoint`, `plan_step`, `turn_end`, `resume`, `abort`";
  std::string twenty_two = "[1,0,\"c\",\"t\",0,0,\"abort\"";
  for (int i = 7; i < 22; ++i) twenty_two += ",null";
  twenty_two += "]";
  const struct {
    std::string text;
    std::string error;
  } refused[] = {
      {R"({"kind":"Resume"})", "unknown variant `Resume`, " + twelve},
      {R"({"approval":"denied"})",
       "unknown variant `denied`, expected one of `pending`, `approved`, `rejected`, `policy_denied`"},
      {R"({"schema_version":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"round":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"step_id":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"call_id":7})", "invalid type: integer `7`, expected a string"},
      {twenty_two, "trailing characters"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zelt::testing::text_error<JournalEntry>(c.text), c.error);
  }
  EXPECT_EQ(zelt::testing::text_error<JournalEntry>(R"({"kind":null})"), "expected value");
  // The entry point the readers use: both empty forms are an abort of schema 1.
  for (const char* empty : {"{}", "[]", " {} "}) {
    SCOPED_TRACE(empty);
    const auto entry = journal_entry_from_json(empty);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(*entry, JournalEntry{});
  }
  EXPECT_EQ(journal_entry_from_json(R"({"kind":null})").error().message, "expected value at line 1 column 9");
}

TEST_F(TurnJournalTest, LinesCarryEveryKeyAndReadInBothForms) {
  EXPECT_EQ(record::to_text_compact(JournalEntry{}),
            R"({"schema_version":1,"ts":0,"conversation_id":"","turn_id":"","turn_seq":0,"round":0,)"
            R"("kind":"abort","call_id":null,"tool":null,"action":null,"args_digest":null,)"
            R"("args_summary":null,"idempotency_key":null,"result_digest":null,"result_summary":null,)"
            R"("approval":null,"checkpoint_id":null,"step_id":null,"status":null,"error":null,"source":null})");
  auto older = record::from_text<JournalEntry>(R"({"ts":5,"turn_id":"t","kind":"tool_requested","approval":"pending"})");
  ASSERT_TRUE(older.has_value()) << older.error().message;
  EXPECT_EQ(older->kind, JournalKind::ToolRequested);
  EXPECT_EQ(older->approval, JournalApproval::Pending);
  EXPECT_EQ(older->schema_version, 1);
}

TEST_F(TurnJournalTest, IdsAndEntriesAreCheckedBeforeAnyFileIsTouched) {
  for (const char* id : {"", "a b", "a.b", "é", "../x"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(journal_path(id).error().message, std::string("非法 conversation_id: ") + id);
  }
  JournalEntry no_turn = entry("", JournalKind::TurnStart);
  EXPECT_EQ(append_turn_journal(no_turn).error().message, "journal entry 缺少 conversation_id/turn_id");
  EXPECT_FALSE(std::filesystem::exists(journal_dir()));
}

TEST_F(TurnJournalTest, SecretsAreMaskedAndRotationHappensAtExactlyEightMebibytes) {
  JournalEntry e = entry("t1", JournalKind::ToolResult);
  e.result_summary = "password " + vaulted_secret();
  ASSERT_TRUE(append_turn_journal(e).has_value());
  EXPECT_THAT(read(path("conv-1")), ::testing::Not(HasSubstr(vaulted_secret())));

  std::filesystem::resize_file(path("conv-1"), kJournalRotateBytes - 1);
  ASSERT_TRUE(append_turn_journal(entry("t1", JournalKind::TurnEnd)).has_value());
  EXPECT_FALSE(std::filesystem::exists(rotated_journal_file(path("conv-1"))));
  std::filesystem::resize_file(path("conv-1"), kJournalRotateBytes);
  ASSERT_TRUE(append_turn_journal(entry("t2", JournalKind::TurnStart)).has_value());
  EXPECT_TRUE(std::filesystem::exists(rotated_journal_file(path("conv-1"))));
  ASSERT_EQ(read_journal_file(path("conv-1")).size(), 1u);
}

TEST_F(TurnJournalTest, ATornLastLineIsSilentABrokenMiddleLineIsWarnedWithItsNumber) {
  const std::string good = record::to_text_compact(entry("t", JournalKind::TurnStart));
  write_file(path("c"), good + "\n" + good.substr(0, 20));
  EXPECT_EQ(read_journal_file(path("c")).size(), 1u);
  EXPECT_EQ(log_count("跳过损坏行"), 0u);
  write_file(path("c"), good + "\n{broken\n" + good + "\n");
  EXPECT_EQ(read_journal_file(path("c")).size(), 2u);
  EXPECT_EQ(log_count("跳过损坏行 2: "), 1u);
}

TEST_F(TurnJournalTest, ForkCopiesClosedTurnsOnlyAndRefusesAnExistingTarget) {
  JournalEntry cp = entry("closed", JournalKind::Checkpoint);
  cp.checkpoint_id = "ck1";
  for (const auto& e : {entry("closed", JournalKind::TurnStart), cp, entry("closed", JournalKind::TurnEnd),
                        entry("open", JournalKind::TurnStart)})
    ASSERT_TRUE(append_turn_journal(e).has_value());
  auto counts = fork_journal("conv-1", "branch");
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(*counts, (JournalForkCounts{3, 1, 1}));
  const auto copied = read_conversation_journal("branch");
  ASSERT_EQ(copied.size(), 3u);
  EXPECT_EQ(copied[1].conversation_id, "branch");
  EXPECT_FALSE(copied[1].checkpoint_id.has_value());
  EXPECT_EQ(fork_journal("conv-1", "branch").error().message, "目标 journal 已存在: branch");
  write_file(rotated_journal_file(path("rotated-target")), "");
  EXPECT_EQ(fork_journal("conv-1", "rotated-target").error().message, "目标 journal 已存在: rotated-target");
  EXPECT_EQ(fork_journal("conv-1", "conv-1").error().message, "fork 目标不能与源相同");

  ASSERT_TRUE(append_turn_journal(entry("only", JournalKind::TurnStart, 1, "unfinished")).has_value());
  EXPECT_EQ(*fork_journal("unfinished", "nothing"), (JournalForkCounts{0, 0, 1}));
  EXPECT_FALSE(std::filesystem::exists(path("nothing")));
}

TEST_F(TurnJournalTest, SweepDropsOldClosedTurnsKeepsUnfinishedOnesAndADryRunChangesNothing) {
  const std::int64_t now = 100 * 86400;
  const std::int64_t old = now - 31 * 86400;
  for (const auto& e : {entry("a-old", JournalKind::TurnStart, old), entry("a-old", JournalKind::TurnEnd, old),
                        entry("b-new", JournalKind::TurnStart, now), entry("b-new", JournalKind::TurnEnd, now),
                        entry("c-open", JournalKind::TurnStart, 1)})
    ASSERT_TRUE(append_turn_journal(e).has_value());
  const std::string before = read(path("conv-1"));
  auto dry = sweep_journals({200, 30, true}, now);
  ASSERT_TRUE(dry.has_value());
  ASSERT_EQ(dry->size(), 1u);
  EXPECT_EQ((*dry)[0].dropped_turns, (std::vector<std::string>{"a-old"}));
  EXPECT_EQ((*dry)[0].dropped_entries, 2u);
  EXPECT_EQ(read(path("conv-1")), before);

  auto real = sweep_journals({200, 30, false}, now);
  ASSERT_TRUE(real.has_value());
  JournalSweepRow expected = (*dry)[0];
  expected.dry_run = false;
  EXPECT_EQ((*real)[0], expected);
  std::vector<std::string> turns;
  for (const auto& e : read_conversation_journal("conv-1")) turns.push_back(e.turn_id);
  EXPECT_EQ(turns, (std::vector<std::string>{"b-new", "b-new", "c-open"}));

  ASSERT_TRUE(append_turn_journal(entry("gone", JournalKind::TurnEnd, old, "all-old")).has_value());
  ASSERT_TRUE(sweep_journals({200, 30, false}, now).has_value());
  EXPECT_FALSE(std::filesystem::exists(path("all-old")));
}

TEST_F(TurnJournalTest, TwoProcessesAppendingInterleaveWholeLines) {
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      JournalEntry e = entry("turn-" + std::to_string(p), JournalKind::ToolResult);
      e.result_summary = std::string(300, static_cast<char>('a' + p));
      for (int i = 0; i < 300; ++i) (void)append_turn_journal(e);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(read_journal_file(path("conv-1")).size(), 600u);
  EXPECT_EQ(log_count("跳过损坏行"), 0u);
}

TEST_F(TurnJournalTest, FillingHelpers) {
  EXPECT_EQ(args_digest(nlohmann::json::parse(R"({"b":1,"a":2})")), base::sha256_hex_full(R"({"a":2,"b":1})"));
  EXPECT_EQ(journal_idempotency_key("c", "t", "k", "read_file", "d"),
            base::sha256_hex_full("c\x1ft\x1fk\x1fread_file\x1f" "d"));
  const std::string five_hundred(500, 'x');
  EXPECT_EQ(redact_and_truncate_500("  " + five_hundred + "  "), five_hundred);
  EXPECT_EQ(redact_and_truncate_500(five_hundred + "y"), five_hundred + "…");
}

}  // namespace
}  // namespace zelt::conversation
