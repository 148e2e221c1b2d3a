#include "ai/session/session_binding.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/session/session_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class BindingServices : public testing::RecordingServices {
 public:
  void finish_tool_batch(Session&) override { calls.push_back("finish_batch"); }
  void sanitize_session_history(Session&) override { calls.push_back("sanitize"); }
};

class SessionBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(conversation::conversations_dir(), ec);
    services_ = std::make_shared<BindingServices>();
    session_ = testing::session_with(services_);
  }
  std::shared_ptr<BindingServices> services_;
  Session session_;
};

TEST_F(SessionBindingTest, TheSameAgentAgainSavesNothingButResetsTheTurnState) {
  session_.agent_id = "assistant";
  session_.conversation_id = "current";
  session_.pending_tool_calls.push_back(PendingToolCall{});
  session_.decided_call_ids.insert("call-1");
  session_.completed_call_keys.push_back("write_file:{}");
  session_.usage.ledger.session.total_tokens = 900;
  session_.usage.ledger.session.prompt_cache_hit_tokens = 5;
  set_session_agent(session_, "assistant");
  EXPECT_THAT(services_->calls, Not(Contains("persist")));
  EXPECT_TRUE(session_.pending_tool_calls.empty());
  EXPECT_TRUE(session_.decided_call_ids.empty());
  EXPECT_TRUE(session_.completed_call_keys.empty());
  EXPECT_EQ(session_.usage.ledger.session, provider::TokenUsage{});
  // The topic was chosen again: nothing stored, an empty panel, so a new one.
  EXPECT_THAT(services_->calls, ElementsAre("finish_batch", "new -", "sanitize"));
}

TEST_F(SessionBindingTest, AnotherAgentSavesTheTopicFirstAndMovesToItsTopic) {
  conversation::ConversationSnapshot s;
  s.meta = conversation::new_conversation_meta("developer", std::nullopt, "开发话题", 10);
  s.meta.turn_count = 1;
  s.ui_messages = {chat::UiMessage{}};
  ASSERT_TRUE(conversation::save_conversation_snapshot(s).has_value());
  conversation::merge_save({s.meta});
  session_.conversations = conversation::load_conversation_index();
  session_.conversation_id = "current";
  set_session_agent(session_, "developer");
  EXPECT_EQ(services_->calls.at(1), "persist");
  EXPECT_EQ(session_.agent_id, "developer");
  EXPECT_EQ(session_.conversation_id, s.meta.id);
}

// With the built-in services the topic the session keeps has its history repaired: a result
// whose call was lost gets a calling message.
TEST(SessionBinding, TheKeptTopicsHistoryIsRepaired) {
  std::error_code ec;
  std::filesystem::remove_all(conversation::conversations_dir(), ec);
  conversation::ConversationSnapshot s;
  s.meta = conversation::new_conversation_meta("assistant", std::nullopt, "话题", 10);
  s.meta.turn_count = 1;
  ASSERT_TRUE(conversation::save_conversation_snapshot(s).has_value());
  conversation::merge_save({s.meta});
  Session session;
  session.agent_id = "assistant";
  session.conversations = conversation::load_conversation_index();
  session.conversation_id = s.meta.id;
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::User, "q"));
  chat::ChatMessage orphan = chat::text_message("tool", "out");
  orphan.tool_call_id = "c1";
  session.mutable_history() = {chat::text_message("user", "q"), orphan};
  set_session_agent(session, "assistant");
  EXPECT_EQ(session.conversation_id, s.meta.id);
  ASSERT_EQ(session.history().size(), 3u);
  EXPECT_TRUE(session.history()[1].has_tool_calls());
}

TEST_F(SessionBindingTest, OrganisationBindingNeedsAProjectAndTheOrganisations) {
  session_.org_id = "kept";
  auto bound = resolve_session_org_binding(session_, "team");
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(bound.error().message, "Agent Org 需要项目根：请先打开/设置项目");
  EXPECT_EQ(session_.org_id, "kept");

  zelt::testing::ScopedTempDir project;
  session_.config.project_root = project.path().string();
  bound = resolve_session_org_binding(session_, "team");
  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(bound.error().message,
            "团队 `team` 不存在（项目 " + project.path().string() + "）；用 `zelt-agent org list` 查看可用团队");
  EXPECT_EQ(resolve_session_org_binding(session_, "a/b").error().message, "非法 id `a/b`（只允许字母/数字/-/_）");
  EXPECT_EQ(session_.org_id, "kept");

  ASSERT_TRUE(agent_org::init_org(project.path(), "research-desk"));
  ASSERT_TRUE(resolve_session_org_binding(session_, "research-desk"));
  EXPECT_EQ(session_.org_id, "research-desk");
  // The folder is named by the id as given, so a padded id names no organisation.
  EXPECT_EQ(resolve_session_org_binding(session_, " research-desk ").error().message,
            "团队 `research-desk` 不存在（项目 " + project.path().string() + "）；用 `zelt-agent org list` 查看可用团队");
}

TEST_F(SessionBindingTest, SinksAreReplacedAndTheRemoteSinkSendsWhenAttached) {
  int polls = 0;
  attach_session_sinks(session_, nullptr, [&] { ++polls; }, nullptr);
  ASSERT_TRUE(session_.command_poll_sink);
  session_.command_poll_sink();
  attach_session_sinks(session_, [](std::variant<ActiveTool, std::uint64_t>) {}, nullptr, [](const PendingConfirm&) {});
  EXPECT_FALSE(session_.command_poll_sink);
  EXPECT_TRUE(session_.active_tool_sink);
  EXPECT_TRUE(session_.watchdog_prompt_sink);
  EXPECT_EQ(polls, 1);

  std::vector<std::string> sent;
  send_to_remote_sink(nullptr, "lost", "label");
  send_to_remote_sink([&](std::string_view text, std::string_view label) { sent.push_back(std::string(label) + ":" + std::string(text)); },
                      "回执", "授权回执");
  EXPECT_THAT(sent, ElementsAre("授权回执:回执"));
}

}  // namespace
}  // namespace zelt::session
