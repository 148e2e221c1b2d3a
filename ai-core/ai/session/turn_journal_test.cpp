#include "ai/session/turn_journal.hpp"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "ai/conversation/conversation_testing.hpp"
#include "ai/session/session.hpp"
#include "base/hash.hpp"

namespace zelt::session {
namespace {

using conversation::JournalApproval;
using conversation::JournalKind;
using conversation::JournalEntry;
using nlohmann::json;

// 2026-01-01 00:00:00.250 UTC.
const base::WallTime kNow = base::WallTime(std::chrono::milliseconds(1767225600250));

class TurnJournalWritersTest : public conversation::testing::ConversationStoreTest {
 protected:
  static Session session_in(std::string conversation = "conv-1") {
    Session s;
    s.conversation_id = std::move(conversation);
    s.journal_seq = 3;
    s.conversation.turn_count = 2;
    return s;
  }
  static std::vector<JournalEntry> journal(std::string_view id = "conv-1") {
    return conversation::read_conversation_journal(id);
  }
  static std::vector<JournalKind> kinds(const std::vector<JournalEntry>& entries) {
    std::vector<JournalKind> out;
    for (const JournalEntry& e : entries) out.push_back(e.kind);
    return out;
  }
};

TEST_F(TurnJournalWritersTest, ACancelledTurnWritesStartAbortAndAnAbortedEndThatKeepsTheReply) {
  Session s = session_in();
  s.remote_session = true;
  journal_turn_start(s, kNow);
  EXPECT_EQ(s.turn_id, "j-3-2-1767225600250");
  EXPECT_EQ(s.turn_seq, 3u);
  EXPECT_TRUE(s.turn_active);
  journal_turn_end(s, std::string("部分回答"), /*cancelled=*/true, kNow);
  EXPECT_FALSE(s.turn_active);
  EXPECT_EQ(s.turn_id, "j-3-2-1767225600250") << "the id outlives the turn";

  const auto entries = journal();
  ASSERT_EQ(kinds(entries), (std::vector{JournalKind::TurnStart, JournalKind::Abort, JournalKind::TurnEnd}));
  EXPECT_EQ(entries[0].source, "remote");
  EXPECT_EQ(entries[0].ts, 1767225600) << "Unix seconds";
  EXPECT_EQ(entries[0].turn_seq, 3u);
  EXPECT_EQ(entries[2].status, "aborted");
  EXPECT_EQ(entries[2].result_summary, "部分回答");
  EXPECT_EQ(entries[2].result_digest, base::sha256_hex_full("部分回答"));
  EXPECT_FALSE(entries[1].status.has_value());
}

TEST_F(TurnJournalWritersTest, TurnEndRecordsTheReplyOrTheError) {
  const std::string long_reply(600, 'x');
  const struct {
    const char* name;
    Result<std::string> result;
    const char* status;
    std::optional<std::string> summary;
    std::optional<std::string> error;
  } cases[] = {
      {"600 characters", long_reply, "ok", std::string(500, 'x') + "…", std::nullopt},
      {"budget notice", std::unexpected(Error("组织预算已用完")), "error", std::nullopt, std::string("组织预算已用完")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(conversation::journal_dir());
    Session s = session_in();
    journal_turn_start(s, kNow);
    s.tool_round = 7;
    journal_turn_end(s, c.result, false, kNow);
    const auto entries = journal();
    ASSERT_EQ(kinds(entries), (std::vector{JournalKind::TurnStart, JournalKind::TurnEnd}));
    EXPECT_EQ(entries[0].source, "local");
    EXPECT_EQ(entries[0].round, 0u);
    EXPECT_EQ(entries[1].round, 7u);
    EXPECT_EQ(entries[1].status, c.status);
    EXPECT_EQ(entries[1].result_summary, c.summary);
    EXPECT_EQ(entries[1].error, c.error);
    if (c.result) {
      EXPECT_EQ(entries[1].result_digest, base::sha256_hex_full(*c.result)) << "digest of the whole text";
    }
  }
}

// A turn that returns with calls waiting keeps its end: the model's going on with their results
// continues it under the same id, and a new message of the user first writes the end it waited with.
TEST_F(TurnJournalWritersTest, ATurnWithWaitingCallsEndsAfterThem) {
  Session s = session_in();
  journal_turn_start(s, kNow);
  const std::string first = s.turn_id;
  s.pending_tool_calls.push_back(PendingToolCall{"c1", "write_file", "write_file"});
  s.tool_round = 1;
  journal_turn_end(s, std::string("先写文件"), false, kNow);
  EXPECT_FALSE(s.turn_active);
  EXPECT_EQ(kinds(journal()), (std::vector{JournalKind::TurnStart})) << "no end while calls wait";

  s.pending_tool_calls.clear();  // decided
  ++s.journal_seq;               // the continuation's own inbound text
  journal_turn_start(s, kNow);
  EXPECT_TRUE(s.turn_active);
  EXPECT_EQ(s.turn_id, first) << "the same turn goes on";
  s.pending_tool_calls.push_back(PendingToolCall{"c2", "write_file", "write_file"});
  journal_turn_end(s, std::string("再写一个"), false, kNow);
  EXPECT_EQ(kinds(journal()), (std::vector{JournalKind::TurnStart}));

  // The user sends a new message instead: the waiting turn ends, then the new one starts.
  s.pending_tool_calls.clear();
  ++s.conversation.turn_count;
  journal_turn_start(s, kNow);
  EXPECT_NE(s.turn_id, first);
  const auto entries = journal();
  ASSERT_EQ(kinds(entries), (std::vector{JournalKind::TurnStart, JournalKind::TurnEnd, JournalKind::TurnStart}));
  EXPECT_EQ(entries[1].turn_id, first);
  EXPECT_EQ(entries[1].status, "ok");
  EXPECT_EQ(entries[1].result_summary, "再写一个");
  journal_turn_end(s, std::string("done"), false, kNow);
  EXPECT_EQ(journal().back().kind, JournalKind::TurnEnd);
  EXPECT_FALSE(s.parked_turn);
}

TEST_F(TurnJournalWritersTest, ASessionWithoutConversationWritesNothing) {
  Session s = session_in("");
  journal_turn_start(s, kNow);
  EXPECT_TRUE(s.turn_active);
  journal_call_started(s, "c1", "read_file", json::object());
  journal_tool_outcome(s, "c1", "read_file", json::object(), "ok", "ok");
  journal_unparsable_call(s, "c2", "read_file", "{oops", "bad json");
  journal_turn_end(s, std::string("done"), false, kNow);
  EXPECT_FALSE(s.turn_active);
  EXPECT_FALSE(std::filesystem::exists(conversation::journal_dir()));
}

TEST_F(TurnJournalWritersTest, AFailingAppendIsLoggedAndTheTurnGoesOn) {
  write_file(conversation::journal_dir(), "not a folder");
  Session s = session_in();
  journal_turn_start(s, kNow);
  EXPECT_TRUE(s.turn_active);
  journal_turn_end(s, std::string("done"), false, kNow);
  EXPECT_FALSE(s.turn_active);
  // One WARN for each of the two entries; the log folds the identical second line into a repeat
  // note, written when a different line follows.
  log::info("test", "next line");
  EXPECT_EQ(log_count("[WARN ] [ai.journal] 写入回合账本失败: "), 1u) << log_text();
  EXPECT_EQ(log_count("[ai.journal] ⟳ 上一行重复 1 次"), 1u) << log_text();
  std::filesystem::remove(conversation::journal_dir());
}

TEST_F(TurnJournalWritersTest, TheResumeRecordFollowsTheTurnsOfItsConversation) {
  Session s = session_in();
  s.resume_record = ResumeRecord{"conv-1", "j-old", std::nullopt, {}};
  journal_turn_start(s, kNow);
  ASSERT_TRUE(s.resume_record);
  EXPECT_EQ(s.resume_record->first_resumed_turn_id, s.turn_id);
  journal_turn_end(s, std::string("done"), false, kNow);
  EXPECT_FALSE(s.resume_record) << "the resumed turn has ended";

  s.resume_record = ResumeRecord{"conv-other", "j-old", std::nullopt, {}};
  journal_turn_start(s, kNow);
  EXPECT_FALSE(s.resume_record) << "a turn in another conversation drops it";

  // A second turn after the resumed one keeps an already set first turn.
  s.resume_record = ResumeRecord{"conv-1", "j-old", std::string("j-first"), {}};
  journal_turn_start(s, kNow + std::chrono::seconds(1));
  EXPECT_EQ(s.resume_record->first_resumed_turn_id, "j-first");
  journal_turn_end(s, std::string("done"), false, kNow);
  EXPECT_TRUE(s.resume_record);
}

TEST_F(TurnJournalWritersTest, ToolRecordsCarryTheCanonicalNameDigestAndKey) {
  Session s = session_in();
  journal_turn_start(s, kNow);
  s.tool_round = 5'000'000'000ull;
  const json args = {{"action", "list"}, {"path", "."}};
  journal_call_started(s, "c1", "list_dir", args, JournalApproval::Approved);
  journal_tool_outcome(s, "c1", "list_dir", args, "a\nb", "ok");
  journal_tool_outcome(s, "c2", "list_dir", json{{"action", "  "}}, "dup", "skipped");
  journal_tool_outcome(s, "c3", "list_dir", args, "no such folder", "error");
  journal_unparsable_call(s, "c4", "list_dir", "{\"path\":", "EOF while parsing");

  auto entries = journal();
  entries.erase(entries.begin());  // turn_start
  ASSERT_EQ(kinds(entries), (std::vector{JournalKind::ToolRequested, JournalKind::ToolResult, JournalKind::ToolResult,
                                         JournalKind::ToolError, JournalKind::ToolRequested, JournalKind::ToolError}));
  const std::string digest = conversation::args_digest(args);
  for (const JournalEntry& e : entries) {
    SCOPED_TRACE(*e.call_id);
    EXPECT_EQ(e.tool, "list_directory");
    EXPECT_EQ(e.round, 4294967295u);
    EXPECT_EQ(e.idempotency_key, conversation::journal_idempotency_key("conv-1", s.turn_id, *e.call_id,
                                                                       "list_directory", *e.args_digest));
  }
  EXPECT_EQ(entries[0].approval, JournalApproval::Approved);
  EXPECT_EQ(entries[0].action, "list");
  EXPECT_EQ(entries[0].args_digest, digest);
  EXPECT_EQ(entries[1].status, "ok");
  EXPECT_EQ(entries[1].result_digest, base::sha256_hex_full("a\nb"));
  EXPECT_EQ(entries[1].result_summary, "a\nb");
  EXPECT_EQ(entries[2].status, "skipped");
  EXPECT_FALSE(entries[2].action.has_value()) << "a blank action is left out";
  EXPECT_EQ(entries[3].status, "error");
  EXPECT_EQ(entries[3].error, "no such folder");
  EXPECT_FALSE(entries[3].result_digest.has_value());
  EXPECT_EQ(entries[4].args_digest, base::sha256_hex_full("{\"path\":"));
  EXPECT_EQ(entries[4].idempotency_key, entries[5].idempotency_key);
  EXPECT_EQ(entries[5].error, "EOF while parsing");
  EXPECT_FALSE(entries[4].approval.has_value());
}

TEST_F(TurnJournalWritersTest, NoSecretReachesTheJournalInClear) {
  Session s = session_in();
  journal_turn_start(s, kNow);
  const std::string secret = vaulted_secret();
  journal_tool_outcome(s, "c1", "read_file", json::object(), "token " + secret, "ok");
  journal_tool_outcome(s, "c2", "read_file", json::object(), "failed with " + secret, "error");
  journal_turn_end(s, std::string("the key is ") + secret, false, kNow);
  const std::string text = read(*conversation::journal_path("conv-1"));
  EXPECT_EQ(text.find(secret), std::string::npos) << text;
  EXPECT_EQ(journal().size(), 4u);
}

TEST_F(TurnJournalWritersTest, BetweenTurnsRecordsCarryTheLastTurnAndBeforeTheFirstNothingIsWritten) {
  Session s = session_in();
  journal_call_started(s, "c0", "read_file", json::object());
  EXPECT_TRUE(journal().empty()) << "no turn has started";
  journal_turn_start(s, kNow);
  journal_turn_end(s, std::string("done"), false, kNow);
  journal_call_started(s, "c1", "read_file", json::object());
  const auto entries = journal();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].turn_id, s.turn_id);
}

}  // namespace
}  // namespace zelt::session
