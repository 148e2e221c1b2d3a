// Which agent a chat session key names, and where the active agent comes from.
#include "ai/remote/session_keys.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/active_conversation.hpp"
#include "base/paths.hpp"

namespace zelt::remote {
namespace {

TEST(SessionKeys, TheAgentOfAKey) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  const struct {
    const char* key;
    Pair parsed;
  } cases[] = {
      {"web:writer:abc", std::pair<std::string, std::string>{"writer", "abc"}},
      {"openai:writer:u1", std::pair<std::string, std::string>{"writer", "u1"}},
      {"web: writer :x:y", std::pair<std::string, std::string>{"writer", "x:y"}},
      {"web:writer", std::nullopt},
      {"web::x", std::nullopt},
      {"web:writer:", std::nullopt},
      {"Web:writer:x", std::nullopt},
      {"tg:1:2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(parse_session_key_agent(c.key), c.parsed);
  }
}

class ActiveAgent : public ::testing::Test {
 protected:
  void TearDown() override {
    std::filesystem::remove(session::active_session_path());
    mark_channels_started(false);
    std::lock_guard lock(session::remote_runtime()->active_conversation.mu);
    session::remote_runtime()->active_conversation.value.reset();
  }
  static void write_active(std::string_view text) {
    std::filesystem::create_directories(session::active_session_path().parent_path());
    std::ofstream(session::active_session_path()) << text;
  }
  static config::AgentProfile agent(std::string id) {
    config::AgentProfile a;
    a.id = id;
    a.name = id;
    return a;
  }
};

TEST_F(ActiveAgent, MirroringPrefersTheRememberedPairThenTheFile) {
  config::AiConfig config;
  config.custom_agents = {agent("writer"), agent("coder")};
  config.remote.remote_mirror_desktop_session = true;
  session::set_active_conversation(*session::remote_runtime(), "writer", "c1");
  write_active(R"({"agent_id":" coder ","conversation_id":"c2"})");
  // Channels not started: the remembered pair is ignored.
  EXPECT_EQ(resolve_agent_for_session_key("tg:1", config), "coder");
  mark_channels_started(true);
  EXPECT_EQ(resolve_agent_for_session_key("tg:1", config), "writer");
  EXPECT_EQ(resolve_agent_for_session_key("web:any:x", config), "any");
  // A remembered agent that no longer exists is skipped.
  config.custom_agents = {agent("coder")};
  EXPECT_EQ(resolve_agent_for_session_key("tg:1", config), "coder");
  config.remote.remote_mirror_desktop_session = false;
  EXPECT_EQ(resolve_agent_for_session_key("tg:1", config), "assistant");
}

TEST_F(ActiveAgent, ThePersistedPairAndTheDefaultAgent) {
  const struct {
    const char* text;
    std::optional<session::ConversationPair> pair;
  } files[] = {
      {R"({"agent_id":"  ","conversation_id":"c"})", std::nullopt},
      {R"({"agent_id":5})", std::nullopt},
      {R"({"agent_id":"a"})", session::ConversationPair{"a", ""}},
      {R"({"agent_id":"a","conversation_id":" c "})", session::ConversationPair{"a", " c "}},
      {"not json", std::nullopt},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.text);
    write_active(f.text);
    EXPECT_EQ(load_active_session(), f.pair);
  }

  config::testing::LogLines log;
  config::AiConfig config;
  config.remote.remote_channel_default_agent = "  ";
  config.remote.telegram_default_agent = "";
  EXPECT_EQ(remote_default_agent(config), "assistant");
  config.custom_agents = {agent("writer")};
  config.remote.remote_channel_default_agent = " writer ";
  EXPECT_EQ(remote_default_agent(config), "writer");
  EXPECT_EQ(log.count("不存在，回退到 assistant"), 0u);
  config.remote.remote_channel_default_agent = "ghost";
  EXPECT_EQ(remote_default_agent(config), "assistant");
  EXPECT_EQ(log.count("[WARN ] [ai.remote] remote_channel_default_agent「ghost」不存在，回退到 assistant"), 1u);
}

}  // namespace
}  // namespace zelt::remote
