// The session pool: the binding table, idle eviction with its edges, the mirror rule, pinned topics
// and the permission switches kept across a refresh. Real sessions on the test data directory.
#include "ai/remote/pool.hpp"
#include "ai/remote/telegram_pairing.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/remote/topics.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/session/session.hpp"

namespace zelt::remote {
namespace {

TEST(PoolBindingTable, ConversationIdsAndTitlesByKey) {
  const struct {
    const char* key;
    const char* conversation;
    const char* title;
  } cases[] = {
      {"telegram:", "tg-", "Telegram "},
      {"telegram:-100123", "tg--100123", "Telegram -100123"},
      {"wechat:u.1-x", "wechat-u_1_x", "企业微信"},
      {"ilink:wx@id", "wx-wx_id", "个人微信"},
      {"http:caller/1", "http-caller_1", "HTTP 远程"},
      {"slack:T1-C2", "remote-slack_T1-C2", "远程对话"},
      {"matrix:é!", "remote-matrix___", "远程对话"},
      {"wechat:é", "wechat-_", "企业微信"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(pool_conversation_id(c.key), c.conversation);
    EXPECT_EQ(remote_session_label(c.key), c.title);
  }
  config::AiConfig config;
  EXPECT_EQ(resolve_remote_chat_target("web:developer:conv-1", config),
            (session::ConversationPair{"developer", "conv-1"}));
  EXPECT_EQ(resolve_remote_chat_target("openai:assistant:a:b", config),
            (session::ConversationPair{"assistant", "a:b"}));
  EXPECT_EQ(remote_session_label("web:assistant:c"), "Web 对话");
  // A web prefix that does not split is an ordinary key.
  EXPECT_EQ(resolve_remote_chat_target("web:assistant", config).conversation_id, "remote-web_assistant");
}

TEST(PoolBindingTable, PairingUsersOfSources) {
  const struct {
    const char* key;
    bool paired;
  } cases[] = {{"telegram:42", true},   {"telegram:-7", true},    {"telegram:0", false}, {"telegram:x1", false},
               {"discord:9", true},     {"discord-dm:9", true},   {"ilink:u", true},     {"whatsapp:1", true},
               {"slack:C1", false},     {"web:a:b", false},       {"wechat:u", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(pairing_user_of_source(c.key).has_value(), c.paired);
  }
}

TEST(PoolEviction, IdleForExactly1800SecondsGoesAndALockedEntryStays) {
  const auto entry = [](std::int64_t last_used) {
    auto e = std::make_shared<session::PoolSession>();
    e->last_used = last_used;
    return e;
  };
  PoolMap pool;
  pool["a"] = entry(1000);  // 1800 s idle: evicted
  pool["b"] = entry(1001);  // 1799 s idle: kept
  pool["c"] = entry(0);     // long idle but locked
  pool["d"] = entry(5000);  // a clock that went back: age 0
  std::unique_lock held(pool["c"]->mu);
  evict_idle_remote_sessions(pool, 2800);
  EXPECT_FALSE(pool.contains("a"));
  EXPECT_TRUE(pool.contains("b"));
  EXPECT_TRUE(pool.contains("c"));
  EXPECT_TRUE(pool.contains("d"));
  held.unlock();
  evict_idle_remote_sessions(pool, 2800);
  EXPECT_FALSE(pool.contains("c"));
}

class PoolAccess : public ::testing::Test {
 protected:
  std::shared_ptr<session::RemoteRuntime> runtime = session::new_runtime_state();
  config::AiConfig config = [] {
    config::AiConfig c;
    c.remote.remote_mirror_desktop_session = false;
    return c;
  }();
};

TEST_F(PoolAccess, ASourceKeepsItsSessionUntilIdleFor1800Seconds) {
  auto first = take_pool_session(runtime, "telegram:5", config, 10'000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->conversation_id, "tg-5");
  EXPECT_TRUE(first->remote_session);
  // Taken: a second access finds no session.
  EXPECT_FALSE(take_pool_session(runtime, "telegram:5", config, 10'001));
  first->session_flag = true;  // a mark the fresh session lacks
  return_pool_session(runtime, "telegram:5", config, std::move(*first), 10'002);
  auto again = take_pool_session(runtime, "telegram:5", config, 10'002 + 1799);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->session_flag);
  return_pool_session(runtime, "telegram:5", config, std::move(*again), 13'000);
  auto fresh = take_pool_session(runtime, "telegram:5", config, 13'000 + 1800);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->session_flag);
  EXPECT_EQ(fresh->conversation_id, "tg-5");
}

TEST_F(PoolAccess, ASessionTakenPastTheIdleLimitComesBackIntoAFreshEntry) {
  auto taken = take_pool_session(runtime, "slack:C9", config, 20'000);
  ASSERT_TRUE(taken);
  taken->session_flag = true;
  // Another source's access evicts the entry while the turn holds its session.
  ASSERT_TRUE(take_pool_session(runtime, "slack:C8", config, 20'000 + 1800));
  EXPECT_FALSE(runtime->sessions.value.contains("slack:C9"));
  return_pool_session(runtime, "slack:C9", config, std::move(*taken), 20'000 + 1801);
  auto back = take_pool_session(runtime, "slack:C9", config, 20'000 + 1802);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->session_flag);
}

TEST_F(PoolAccess, OnlyChatsWithoutPairingFollowTheDesktopConversation) {
  config.remote.remote_mirror_desktop_session = true;
  {
    // The desktop's conversation exists in the store.
    session::Session desk = session::new_session(config);
    start_remote_session(desk, config, "assistant", "desk-conv", "Desk");
    desk.mutable_ui_messages().push_back(chat::UiMessage{.role = chat::UiRole::User, .text = "from the desk"});
    session::persist_conversation(desk);
    (void)conversation::flush_snapshot_saves(std::chrono::seconds(5));
  }
  session::set_active_conversation(*runtime, "assistant", "desk-conv");
  auto telegram = take_pool_session(runtime, "telegram:42", config, 30'000);
  auto slack = take_pool_session(runtime, "slack:C42", config, 30'000);
  ASSERT_TRUE(telegram);
  ASSERT_TRUE(slack);
  EXPECT_EQ(telegram->conversation_id, "tg-42");
  EXPECT_EQ(slack->conversation_id, "desk-conv");
}

TEST_F(PoolAccess, APinnedTopicWhoseConversationIsGoneIsUnpinned) {
  // The first access opens the pinned conversation; then it is deleted.
  ASSERT_TRUE(set_topic_for_source("irc:#chan", "pinned-topic-1"));
  auto session = take_pool_session(runtime, "irc:#chan", config, 40'000);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->conversation_id, "pinned-topic-1");
  (void)conversation::flush_snapshot_saves(std::chrono::seconds(5));
  conversation::delete_conversation("pinned-topic-1");
  // The session wandered off meanwhile; the refresh cannot load the pinned conversation.
  session->conversation_id = "elsewhere";
  return_pool_session(runtime, "irc:#chan", config, std::move(*session), 40'001);
  auto again = take_pool_session(runtime, "irc:#chan", config, 40'002);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->conversation_id, pool_conversation_id("irc:#chan"));
  EXPECT_FALSE(topic_for_source("irc:#chan"));
}

TEST_F(PoolAccess, ARefreshKeepsPresetSwitchesButNotBlockDestructive) {
  auto session = take_pool_session(runtime, "http:refresh", config, 50'000);
  ASSERT_TRUE(session);
  session->config.permissions.system.shell = true;
  session->config.permissions.security.block_destructive = false;
  return_pool_session(runtime, "http:refresh", config, std::move(*session), 50'001);
  config.permissions.security.block_destructive = true;
  ASSERT_FALSE(config.permissions.system.shell);
  auto refreshed = take_pool_session(runtime, "http:refresh", config, 50'002);
  ASSERT_TRUE(refreshed);
  EXPECT_TRUE(refreshed->config.permissions.system.shell);
  EXPECT_TRUE(refreshed->config.permissions.security.block_destructive);
}

TEST_F(PoolAccess, AnUnknownAgentFallsBackToTheAssistant) {
  config::testing::LogLines log;
  auto session = take_pool_session(runtime, "web:nobody-here:conv-x", config, 60'000);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->agent_id, "assistant");
  EXPECT_EQ(session->conversation_id, "conv-x");
  EXPECT_EQ(log.count("Agent「nobody-here」不存在（remote source 会话初始化），回退到 assistant"), 1u);
}

TEST_F(PoolAccess, TheWebRekeyMovesTheEntryAndCommandsNeedThePresentSession) {
  ASSERT_TRUE(take_pool_session(runtime, "web:assistant:old", config, 70'000));
  // A slash command while a turn holds the session is not the pool's.
  EXPECT_FALSE(handle_pool_command(runtime, "web:assistant:old", config, "/status", 70'001));
  rekey_web_pool_session(*runtime, "web:assistant:old", "assistant", "new");
  EXPECT_FALSE(runtime->sessions.value.contains("web:assistant:old"));
  EXPECT_TRUE(runtime->sessions.value.contains("web:assistant:new"));
  // The same conversation: nothing moves.
  rekey_web_pool_session(*runtime, "web:assistant:new", "assistant", "new");
  EXPECT_TRUE(runtime->sessions.value.contains("web:assistant:new"));
}

TEST_F(PoolAccess, TheConfirmLegendFollowsThePromptLanguage) {
  for (const auto language : {config::PromptLanguage::En, config::PromptLanguage::Zh}) {
    SCOPED_TRACE(static_cast<int>(language));
    config.prompt_language = language;
    const std::string source = language == config::PromptLanguage::En ? "http:legend-en" : "http:legend-zh";
    auto session = take_pool_session(runtime, source, config, 80'000);
    ASSERT_TRUE(session);
    session->pending_tool_calls = {session::PendingToolCall{"c1", "write_file", R"({"path":"a.txt"})"}};
    return_pool_session(runtime, source, config, std::move(*session), 80'001);
    EXPECT_TRUE(pool_has_pending_confirm(runtime, source, config, 80'002));
    const std::string reply = answer_pool_confirm(runtime, source, config, "ok", 80'003);
    const std::string legend = language == config::PromptLanguage::En ? "Reply: 1 allow" : "回复：1 允许";
    EXPECT_NE(reply.find(legend), std::string::npos) << reply;
  }
}

TEST_F(PoolAccess, ThePoolsCommandsPinTopicsSwitchAgentsAndEndWaits) {
  // An ordinary text is not the pool's.
  EXPECT_FALSE(handle_pool_command(runtime, "http:cmd", config, "hello there", 90'000));
  // The new-topic command pins the new conversation and publishes it as the desktop's pair.
  const auto created = handle_pool_command(runtime, "http:cmd", config, "/new Planning", 90'001);
  ASSERT_TRUE(created);
  const auto pinned = topic_for_source("http:cmd");
  ASSERT_TRUE(pinned);
  EXPECT_NE(*pinned, pool_conversation_id("http:cmd"));
  EXPECT_EQ(runtime->active_conversation.value, (session::ConversationPair{"assistant", *pinned}));
  auto session = take_pool_session(runtime, "http:cmd", config, 90'002);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->conversation_id, *pinned);
  return_pool_session(runtime, "http:cmd", config, std::move(*session), 90'003);
  // The agent switch sticks to the entry.
  ASSERT_TRUE(handle_pool_command(runtime, "http:cmd", config, "/agent developer", 90'004));
  session = take_pool_session(runtime, "http:cmd", config, 90'005);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->agent_id, "developer");
  return_pool_session(runtime, "http:cmd", config, std::move(*session), 90'006);
  // The abort command ends every wait of the source first.
  const auto waiting = session::open_channel(runtime->phases, "http:cmd");
  (void)session::set_remote_phase(runtime->phases, "http:cmd", std::nullopt, session::RemotePhase::AwaitingConfirm);
  ASSERT_TRUE(handle_pool_command(runtime, "http:cmd", config, "/abort", 90'007));
  EXPECT_FALSE(session::has_channel(runtime->phases, "http:cmd"));
  EXPECT_EQ(session::remote_phase_of(runtime->phases, "http:cmd"), session::RemotePhase::Idle);
  clear_topic_for_source("http:cmd");
}

TEST(RemoteCommands, HelpAnswersWithoutASessionAndOtherTextsAreNotCommands) {
  EXPECT_TRUE(answer_remote_command(" /help "));
  EXPECT_FALSE(answer_remote_command("hello"));
  EXPECT_FALSE(answer_remote_command("/status"));
}

TEST(ChangedConversations, MarkAndTurnInitiators) {
  auto runtime = session::new_runtime_state();
  mark_conversation_changed(*runtime, "c1");
  EXPECT_TRUE(runtime->changed_conversations.value.contains("c1"));
  runtime->turn_initiators.value["telegram:1"] = "u";
  clear_turn_initiator(*runtime, " telegram:1 ");
  clear_turn_initiator(*runtime, "telegram:unknown");
  EXPECT_TRUE(runtime->turn_initiators.value.empty());
}

}  // namespace
}  // namespace zelt::remote
