// Bringing a stored conversation back into a session, and the notice that marks an imported
// chat archive as background, on a real conversation store.
#include <gtest/gtest.h>

#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/conversation_testing.hpp"
#include "ai/session/session.hpp"
#include "ai/session/turn_tail.hpp"

namespace zelt::session {
namespace {

chat::ChatMessage restore_user(std::string text) { return chat::text_message("user", std::move(text)); }
chat::ChatMessage restore_reply(std::string text) { return chat::text_message("assistant", std::move(text)); }

// A history of `turns` user messages "u{i}", each answered by "a{i}".
History restore_turns(std::size_t turns) {
  History h;
  for (std::size_t i = 0; i < turns; ++i) {
    h.push_back(restore_user("u" + std::to_string(i)));
    h.push_back(restore_reply("a" + std::to_string(i)));
  }
  return h;
}

std::vector<std::string> restore_texts(const History& h) {
  std::vector<std::string> out;
  for (const auto& m : h) out.push_back(m.content_text() ? *m.content_text() : std::string("<none>"));
  return out;
}

TEST(MarkImportedHistory, KeepsTwentyUserTurnsBehindOneNotice) {
  EXPECT_EQ(kImportedHistoryNotice.size(), 311u);
  const std::string notice(kImportedHistoryNotice);
  const auto expected_tail = [&](std::size_t from, std::size_t to) {
    std::vector<std::string> out{notice};
    for (std::size_t i = from; i < to; ++i) {
      out.push_back("u" + std::to_string(i));
      out.push_back("a" + std::to_string(i));
    }
    return out;
  };
  History with_old_notice = restore_turns(25);
  with_old_notice.insert(with_old_notice.begin(), restore_user(notice));
  History noticed_short = restore_turns(3);
  noticed_short.insert(noticed_short.begin(), restore_user(notice));
  History parts_content = restore_turns(1);
  parts_content.insert(parts_content.begin(), chat::ChatMessage{.role = "user", .content = nlohmann::json::array()});
  const struct {
    const char* name;
    History history;
    std::vector<std::string> texts;
  } cases[] = {
      {"25 user turns keep the last 20", restore_turns(25), expected_tail(5, 25)},
      {"an empty history gets the notice alone", {}, {notice}},
      {"a notice cut away with the old turns is put back", with_old_notice, expected_tail(5, 25)},
      {"a notice already in front stays the only one", noticed_short, expected_tail(0, 3)},
      {"a user message without text content counts as a turn", parts_content, {notice, "<none>", "u0", "a0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    History h = c.history;
    mark_imported_history(h);
    EXPECT_EQ(restore_texts(h), c.texts);
    EXPECT_EQ(h.front().role, "user");
    EXPECT_FALSE(h.front().has_tool_calls() || h.front().tool_call_id || h.front().name || h.front().reasoning_content);
    mark_imported_history(h);  // a second mark changes nothing
    EXPECT_EQ(restore_texts(h), c.texts);
  }
}

class RestoreConversationTest : public conversation::testing::ConversationStoreTest {
 protected:
  static conversation::ConversationSnapshot restore_snapshot(std::optional<std::int64_t> imported_at) {
    conversation::ConversationSnapshot snap;
    snap.meta = conversation::new_conversation_meta("assistant", std::nullopt, "t");
    snap.meta.id = "conv-r";
    snap.meta.turn_count = 7;
    snap.meta.imported_at = imported_at;
    snap.api_messages = restore_turns(2);
    chat::ChatMessage orphan = chat::text_message("tool", "out");
    orphan.tool_call_id = "c1";
    snap.api_messages.push_back(orphan);
    snap.rolling_summary = "so far";
    snap.decision_log.push_back({1, -5, conversation::DecisionSource::Plan, "d"});
    snap.plan_approved = true;
    return snap;
  }
  static void restore_save(const conversation::ConversationSnapshot& snap) {
    auto ok = conversation::save_conversation_snapshot(snap);
    ASSERT_TRUE(ok) << ok.error().message;
  }
};

TEST_F(RestoreConversationTest, AnUnknownIdLeavesTheSessionAsItWas) {
  Session fresh;
  restore_conversation_snapshot(fresh, "conv-none");
  EXPECT_TRUE(fresh.history().empty());
  EXPECT_TRUE(fresh.conversation_id.empty());
  Session used;
  used.mutable_history() = {restore_user("keep")};
  used.conversation.turn_count = 3;
  restore_conversation_snapshot(used, "conv-none");
  EXPECT_EQ(restore_texts(used.history()), std::vector<std::string>{"keep"});
  EXPECT_EQ(used.conversation.turn_count, 3u);
}

TEST_F(RestoreConversationTest, APlainConversationIsRepairedWithoutNoticeAndAnImportedOneIsMarked) {
  restore_save(restore_snapshot(std::nullopt));
  Session s;
  s.conversation_id = "conv-own";
  restore_conversation_snapshot(s, "conv-r");
  EXPECT_EQ(s.conversation_id, "conv-own");  // only the conversation's own state is taken
  EXPECT_FALSE(s.plan_approved);
  EXPECT_EQ(s.conversation.rolling_summary, "so far");
  EXPECT_EQ(s.conversation.turn_count, 7u);
  ASSERT_EQ(s.conversation.decision_log.size(), 1u);
  EXPECT_EQ(s.conversation.decision_log[0].at, -5);
  ASSERT_EQ(s.history().size(), 6u);
  EXPECT_EQ(*s.history().front().content_text(), "u0");
  EXPECT_TRUE(s.history()[4].has_tool_calls()) << "the orphan result got a caller";

  restore_save(restore_snapshot(1700000000));
  Session imported;
  restore_conversation_snapshot(imported, "conv-r");
  ASSERT_FALSE(imported.history().empty());
  EXPECT_EQ(*imported.history().front().content_text(), kImportedHistoryNotice);
  EXPECT_EQ(*imported.history()[1].content_text(), "u0");

  // The session's own reload marks an imported conversation too.
  Session adopted;
  ASSERT_TRUE(adopt_conversation(adopted, "conv-r"));
  EXPECT_EQ(*adopted.history().front().content_text(), kImportedHistoryNotice);
}

}  // namespace
}  // namespace zelt::session
