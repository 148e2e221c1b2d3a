// The built-in services: what this build cannot do is answered as not available, and a trust reply
// trusts a tool for a capped number of later calls of the answering chat only.
#include "ai/remote/confirm_services.hpp"

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/remote/confirm_flow.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using session::PendingToolCall;
using session::Session;
using Trust = std::map<std::string, std::uint32_t, std::less<>>;

Session english(bool en) {
  Session session;
  session.config.prompt_language = en ? config::PromptLanguage::En : config::PromptLanguage::Zh;
  session.pending_tool_calls = {PendingToolCall{"c1", "read_file", "a"}};
  return session;
}

// The built-ins are the session's own roads. Without an installed decided-call road a run answers
// that it cannot be done and the call stays parked; a rejection and an interruption end the call.
TEST(BuiltinConfirmServices, ParkedCallOperationsGoThroughTheSessionsRoads) {
  // Other tests of this binary install the program's road; these are the built-ins without it.
  session::install_decided_tool_call(nullptr);
  ConfirmReplyServices services;
  {
    Session session = english(false);
    const auto ran = services.run_decided_tool_call(session, 0, decided_call_context(session));
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message, "确认后的工具调用在此构建中无法执行: `read_file`");
    EXPECT_EQ(session.pending_tool_calls.size(), 1u);

    const auto ticket = services.approve_by_ticket(session, " ticket-1 ", decided_call_context(session));
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error().message, "未找到票据 `ticket-1` 对应的待确认工具（可能已处理、已过期或不属于本会话）");
    EXPECT_EQ(session.pending_tool_calls.size(), 1u);

    ASSERT_TRUE(services.reject_pending_call(session, 0));
    EXPECT_TRUE(session.pending_tool_calls.empty());
  }
  {
    Session session = english(false);
    ASSERT_TRUE(services.interrupt_pending_batch(session));
    EXPECT_TRUE(session.pending_tool_calls.empty());
  }
}

TEST(BuiltinConfirmServices, RepliesThroughTheBuiltinsLogWhatCouldNotBeDecided) {
  session::install_decided_tool_call(nullptr);
  config::testing::LogLines log;
  Session session = english(false);
  EXPECT_FALSE(apply_remote_confirm_reply(session, "1"));
  EXPECT_EQ(log.count("[WARN ] [ai.remote] 确认后的工具调用在此构建中无法执行: `read_file`"), 1u);
  EXPECT_TRUE(apply_remote_confirm_reply(session, "/ticket approve ticket-1"));
  EXPECT_EQ(log.count("[WARN ] [ai.ticket] 票据批准失败: 未找到票据 `ticket-1` 对应的待确认工具（可能已处理、已过期或不属于本会话）"),
            1u);
  EXPECT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_TRUE(apply_remote_confirm_reply(session, "6"));
  EXPECT_TRUE(session.pending_tool_calls.empty());
}

// The trust reply of a chat goes to the store under that chat's source, never to another chat.
TEST(BuiltinConfirmServices, TrustGoesToTheChatOfTheRunningRemoteTurn) {
  zelt::testing::ScopedTempDir dir;
  zelt::testing::ScopedEnv data("ZELT_DATA_DIR", dir.path().string());
  ConfirmReplyServices services;
  const auto runtime = session::new_runtime_state();
  Session answering, other, local;
  for (Session* s : {&answering, &other, &local}) s->remote_runtime = runtime;
  answering.remote_source_present = other.remote_source_present = true;
  answering.remote_source = "tg:1";
  other.remote_source = "tg:2";
  const auto trust_of = [&](std::string_view source) {
    const auto found = runtime->tool_trust.value.by_source.find(source);
    return found == runtime->tool_trust.value.by_source.end() ? Trust{} : found->second;
  };

  EXPECT_TRUE(services.grant_remote_trust(answering, "read_file", 50));
  EXPECT_TRUE(services.grant_remote_trust(answering, "web_search", 3));
  EXPECT_EQ(trust_of("tg:1"), (Trust{{"read_file", 20}, {"web_search", 3}}));
  EXPECT_TRUE(trust_of("tg:2").empty()) << "trust applies to the chat that answered only";
  EXPECT_FALSE(services.grant_remote_trust(local, "read_file", 5)) << "no remote turn, no chat to trust";

  EXPECT_FALSE(services.grant_remote_trust(other, "write_file", 3));
  EXPECT_TRUE(trust_of("tg:2").empty());
  EXPECT_FALSE(services.grant_remote_trust(answering, "web_search", 0));
  EXPECT_EQ(trust_of("tg:1"), (Trust{{"read_file", 20}}));
}

}  // namespace
}  // namespace zelt::remote
