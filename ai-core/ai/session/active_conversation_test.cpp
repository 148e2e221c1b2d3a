#include "ai/session/active_conversation.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_testing.hpp"
#include "log/test_support.hpp"

namespace zelt::session {
namespace {

namespace fs = std::filesystem;

class ActiveConversation : public ::testing::Test {
 protected:
  ActiveConversation() { fs::remove(active_session_path()); }
  ~ActiveConversation() override { fs::remove(active_session_path()); }
  static std::string file() { return log::testing::read_file(active_session_path()); }
};

TEST_F(ActiveConversation, TheFileIsPrettyWithATrimmedAgent) {
  write_active_session(false, "  developer \t", "topic-1");
  EXPECT_EQ(file(), "{\n  \"agent_id\": \"developer\",\n  \"conversation_id\": \"topic-1\"\n}");
}

TEST_F(ActiveConversation, NothingIsWrittenForABlankAgentOrWhenSuppressed) {
  write_active_session(false, "   ", "topic-1");
  EXPECT_FALSE(fs::exists(active_session_path()));
  write_active_session(true, "developer", "topic-1");
  EXPECT_FALSE(fs::exists(active_session_path()));
}

TEST_F(ActiveConversation, AFailedWriteIsLoggedOnly) {
  fs::create_directories(active_session_path());
  testing::LogWatch log;
  write_active_session(false, "developer", "topic-1");
  EXPECT_EQ(log.count("写入 active_session.json 失败: "), 1u);
  EXPECT_TRUE(fs::is_directory(active_session_path()));
  fs::remove_all(active_session_path());
}

TEST_F(ActiveConversation, PublishingFillsBothSlots) {
  auto runtime = new_runtime_state();
  publish_active_conversation(*runtime, "developer", "t1");
  EXPECT_EQ(runtime->published_conversation.value, (ConversationPair{"developer", "t1"}));
  EXPECT_EQ(runtime->active_conversation.value, (ConversationPair{"developer", "t1"}));
  set_active_conversation(*runtime, "assistant", "t2");
  EXPECT_EQ(runtime->published_conversation.value, (ConversationPair{"developer", "t1"}));
  EXPECT_EQ(runtime->active_conversation.value, (ConversationPair{"assistant", "t2"}));
}

TEST_F(ActiveConversation, ASuppressedBindingStillFillsBothSlots) {
  Session session;
  session.agent_id = "developer";
  session.conversation_id = "t1";
  auto runtime = new_runtime_state();
  session.remote_binding = RemoteBinding{runtime, true};
  publish_session_conversation(session);
  EXPECT_FALSE(fs::exists(active_session_path()));
  EXPECT_EQ(runtime->published_conversation.value, (ConversationPair{"developer", "t1"}));
  EXPECT_EQ(runtime->active_conversation.value, (ConversationPair{"developer", "t1"}));

  session.remote_binding->active_session_file_off = false;
  session.conversation_id = "t2";
  publish_session_conversation(session);
  EXPECT_NE(file().find("\"conversation_id\": \"t2\""), std::string::npos);
}

class InboxServices : public SessionServices {
 public:
  bool durable_inbox_installed() override { return true; }
};

TEST(SessionAgentLabel, InboxThenTopicThenAgent) {
  const struct {
    bool inbox;
    const char* conversation;
    const char* label;
  } cases[] = {
      {true, "t1", "agent:developer"},
      {true, "", "agent:developer"},
      {false, "t1", "t1"},
      {false, "  ", "developer"},
      {false, "", "developer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " / '" + c.conversation + "'");
    Session session;
    if (c.inbox) session.services = std::make_shared<InboxServices>();
    session.agent_id = "developer";
    session.conversation_id = c.conversation;
    EXPECT_EQ(session_agent_label(session), c.label);
  }
}

}  // namespace
}  // namespace zelt::session
