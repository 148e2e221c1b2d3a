#include "ai/session/topics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/turn_journal.hpp"
#include "ai/session/session_testing.hpp"

namespace zelt::session {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class TopicServices : public testing::RecordingServices {
 public:
  void interrupt_delegation(Session&, std::string_view reason) override {
    calls.push_back("interrupt " + std::string(reason));
  }
  void remove_turn_tail_file(std::string_view id) override { calls.push_back("tail " + std::string(id)); }
  void finish_tool_batch(Session&) override { calls.push_back("finish_batch"); }
  // Loads a stored conversation the way the session does: the snapshot must exist.
  Result<void> switch_conversation(Session& session, std::string_view id) override {
    calls.push_back("switch " + std::string(id));
    if (!switch_result) return switch_result;
    if (!conversation::load_conversation_snapshot(id)) return std::unexpected(Error("无法加载"));
    session.conversation_id = std::string(id);
    return {};
  }
};

class TopicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(conversation::conversations_dir(), ec);
    std::filesystem::remove_all(conversation::journal_dir(), ec);
    services_ = std::make_shared<TopicServices>();
    session_ = testing::session_with(services_);
    log::ensure_log_initialized();
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }
  // Stores a conversation of the session's agent and lists it.
  std::string store(std::string title, std::int64_t updated, std::string root = "") {
    conversation::ConversationSnapshot s;
    s.meta = conversation::new_conversation_meta(session_.agent_id, root, title, updated);
    s.meta.turn_count = 1;
    EXPECT_TRUE(conversation::save_conversation_snapshot(s).has_value());
    conversation::merge_save({s.meta});
    return s.meta.id;
  }
  std::string log_text() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }

  std::shared_ptr<TopicServices> services_;
  Session session_;
  std::size_t log_start_ = 0;
};

TEST_F(TopicsTest, DeletingAnotherTopicKeepsTheCurrentOneButStillInterruptsDelegations) {
  const std::string current = store("current", 20);
  const std::string other = store("other", 10);
  reload_session_conversation_list(session_);
  session_.conversation_id = current;
  delete_topic(session_, other, true);
  EXPECT_EQ(session_.conversation_id, current);
  EXPECT_THAT(services_->calls, ElementsAre("interrupt 删除话题", "tail " + other));
  EXPECT_FALSE(conversation::load_conversation_snapshot(other).has_value());
  ASSERT_EQ(session_.conversations.size(), 1u);
  EXPECT_EQ(conversation::load_conversation_index().size(), 1u);
  EXPECT_THAT(log_text(), HasSubstr("删除会话 id=" + other + " · open_recent_fallback=true · 活跃委派已取消"));
}

TEST_F(TopicsTest, DeletingTheCurrentTopicFallsBackToTheNewestLoadableOneElseANewConversation) {
  services_->switch_result = {};
  const std::string older = store("older", 10);
  const std::string current = store("current", 30);
  reload_session_conversation_list(session_);
  session_.conversation_id = current;
  session_.mutable_history().push_back(chat::text_message("user", "x"));
  delete_topic(session_, current, true);
  EXPECT_EQ(session_.conversation_id, older);
  EXPECT_TRUE(session_.history().empty());

  // The only remaining topic's snapshot is damaged: a new conversation.
  const std::string last = store("last", 40);
  reload_session_conversation_list(session_);
  session_.conversation_id = last;
  std::filesystem::resize_file(*conversation::conversation_snapshot_path(older), 3);
  delete_topic(session_, last, true);
  EXPECT_EQ(session_.conversation_id, "random-id");
  EXPECT_EQ(services_->calls.back(), "new -");

  // Without the fallback flag a new conversation is started at once.
  const std::string only = store("only", 50);
  reload_session_conversation_list(session_);
  session_.conversation_id = only;
  services_->calls.clear();
  delete_topic(session_, only, false);
  EXPECT_EQ(services_->calls.back(), "new -");
}

TEST_F(TopicsTest, ForkRefusesWithoutTopicOrContent) {
  EXPECT_EQ(fork_conversation(session_, std::nullopt).error().message, "当前没有活动话题，无法 fork。");
  session_.conversation_id = store("empty", 1);
  EXPECT_EQ(fork_conversation(session_, std::nullopt).error().message, "当前话题没有可复制内容，无法 fork。");
}

TEST_F(TopicsTest, ForkCopiesTheTopicAndItsClosedTurnsAndSwitchesToTheBranch) {
  const std::string source = store("Foo", 5);
  reload_session_conversation_list(session_);
  session_.conversation_id = source;
  session_.mutable_history().push_back(chat::text_message("user", "hello"));
  session_.conversation.rolling_summary = "summary";
  session_.plan_approved = true;
  session_.usage.ledger.session.total_tokens = 1234;
  for (int i = 0; i < 250; ++i) {
    conversation::DelegationRecord record;
    record.task = "task " + std::to_string(i);
    session_.delegations.push_back(record);
  }
  for (auto [turn, kind] : {std::pair{"closed", conversation::JournalKind::TurnStart},
                            std::pair{"closed", conversation::JournalKind::TurnEnd},
                            std::pair{"open", conversation::JournalKind::TurnStart}}) {
    conversation::JournalEntry e;
    e.conversation_id = source;
    e.turn_id = turn;
    e.kind = kind;
    ASSERT_TRUE(conversation::append_turn_journal(e).has_value());
  }
  services_->switch_result = {};
  auto branch = fork_conversation(session_, std::nullopt);
  ASSERT_TRUE(branch.has_value()) << branch.error().message;
  EXPECT_EQ(session_.conversation_id, *branch);
  const auto stored = conversation::load_conversation_snapshot(*branch);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->meta.title, "Foo · 分支");
  EXPECT_EQ(stored->rolling_summary, "summary");
  EXPECT_TRUE(stored->plan_approved);
  EXPECT_EQ(stored->api_messages.size(), 1u);
  EXPECT_EQ(stored->meta.token_count, 1234u);
  // The delegation results come along, the last 200 of them.
  ASSERT_EQ(stored->delegations.size(), 200u);
  EXPECT_EQ(stored->delegations.front().task, "task 50");
  EXPECT_EQ(stored->delegations.back().task, "task 249");
  EXPECT_EQ(conversation::read_conversation_journal(*branch).size(), 2u);
  EXPECT_EQ(conversation::load_conversation_index().size(), 2u);
  EXPECT_THAT(services_->calls, ::testing::Contains("finish_batch"));
  EXPECT_THAT(log_text(), HasSubstr("（journal：1 turn / 2 条，跳过未闭合 1）"));

  session_.conversation_id = source;
  const std::string long_name(100, 'n');
  auto named = fork_conversation(session_, long_name);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(conversation::load_conversation_snapshot(*named)->meta.title, std::string(80, 'n'));
}

TEST_F(TopicsTest, AFailedSwitchLeavesNothingOfTheBranch) {
  const std::string source = store("Foo", 5);
  reload_session_conversation_list(session_);
  session_.conversation_id = source;
  session_.mutable_history().push_back(chat::text_message("user", "hello"));
  conversation::JournalEntry e;
  e.conversation_id = source;
  e.turn_id = "t";
  e.kind = conversation::JournalKind::TurnEnd;
  ASSERT_TRUE(conversation::append_turn_journal(e).has_value());
  services_->switch_result = std::unexpected(Error("switch failed"));
  EXPECT_EQ(fork_conversation(session_, "b").error().message, "switch failed");
  EXPECT_EQ(session_.conversation_id, source);
  EXPECT_EQ(session_.conversations.size(), 1u);
  EXPECT_EQ(conversation::load_conversation_index().size(), 1u);
  std::size_t snapshots = 0;
  for (const auto& f : std::filesystem::directory_iterator(conversation::conversations_dir()))
    snapshots += f.path().extension() == ".json" && f.path().filename() != "index.json";
  EXPECT_EQ(snapshots, 1u);
  std::size_t journals = 0;
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(conversation::journal_dir())) ++journals;
  EXPECT_EQ(journals, 1u);
}

TEST(TopicKeyword, TheNewestMatchingTopicOtherThanTheCurrentOne) {
  auto meta = [](const char* id, const char* title, std::int64_t updated) {
    conversation::ConversationMeta m;
    m.id = id;
    m.title = title;
    m.updated_at = updated;
    return m;
  };
  const std::vector<conversation::ConversationMeta> list = {
      meta("cur", "Release notes", 900), meta("a", "release plan", 100), meta("b", "Release Review", 300),
      meta("c", "release again", 300), meta("d", "budget", 999)};
  const struct {
    const char* keyword;
    const char* current;
    const char* chosen;  // null: none
  } cases[] = {
      {"release", "cur", "c"},  // b and c tie on 300: the later in the list
      {"review", "cur", "b"},
      {"notes", "cur", nullptr},  // only the current topic matches
      {"notes", "other", "cur"},
      {"", "cur", "d"},  // an empty keyword matches every title
      {"Release", "cur", nullptr},  // the caller lower-cases the keyword
      {"missing", "cur", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " / " + c.current);
    const auto* found = find_topic_by_keyword(list, c.current, c.keyword);
    if (!c.chosen) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->id, c.chosen);
    }
  }
}

}  // namespace
}  // namespace zelt::session
