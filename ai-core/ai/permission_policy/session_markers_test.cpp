#include "ai/permission_policy/session_markers.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::permission_policy {
namespace {

class MarkerServices : public session::SessionServices {
 public:
  std::vector<std::string> calls;
  bool save_fails = false;
  Result<void> update_config(const std::function<Result<void>(config::AiConfig&)>& change) override {
    calls.push_back("save");
    if (save_fails) return std::unexpected(Error("disk full"));
    return change(stored);
  }
  config::AiConfig stored;
  std::string apply_skill_marker(session::Session&, std::string_view marker, std::string_view payload) override {
    calls.push_back(fmt::format("skill {}|{}", marker, payload));
    return "skills";
  }
  Result<void> switch_conversation(session::Session& session, std::string_view id) override {
    calls.push_back(fmt::format("switch {}", id));
    session.conversation_id = std::string(id);
    return {};
  }
  void start_new_conversation(session::Session& session, const std::optional<std::string>& title) override {
    calls.push_back(fmt::format("new {}", title.value_or("-")));
    session.conversation_id = "fresh";
  }
};

class SessionMarkersTest : public ::testing::Test {
 protected:
  SessionMarkersTest() {
    session_.services = services_;
    session_.conversation_id = "conv-1";
    log::ensure_log_initialized();
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }
  std::optional<std::string> apply(std::string_view text, std::string_view tool) {
    auto answer = apply_tool_result_marker(session_, text, tool);
    if (!answer) return std::nullopt;
    EXPECT_EQ(answer->for_model, answer->for_user);
    return answer->for_model;
  }
  std::string logged() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }

  std::shared_ptr<MarkerServices> services_ = std::make_shared<MarkerServices>();
  session::Session session_;
  std::size_t log_start_ = 0;
};

TEST_F(SessionMarkersTest, GrantingACategory) {
  const struct {
    const char* name;
    std::string payload;
    std::string answer_start;
    bool saved;
    bool granted;
  } cases[] = {
      {"normalised name, persisted", " Pipe To Shell \nFalse", "✅ 已持久开启权限: pipe_to_shell（", true, true},
      {"only false is for the session", "shell\nfalse", "✅ 本会话已临时开启权限: shell（", false, true},
      {"unknown", "root", "❌ 未知安全策略: `root`", false, false},
      {"empty payload", "", "❌ 未知安全策略: ``", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_.permission_grants.clear();
    session_.config = config::AiConfig{};
    session_.config.remote.irc_nick = "project-nick";  // the session's view, never stored
    services_->stored = config::AiConfig{};
    services_->calls.clear();
    session_.context_state.cache_key = "k";
    session_.post_batch.permission_resume = false;
    const auto answer = apply("__GRANT_SECURITY__\n" + c.payload, "request_security_permission");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with(c.answer_start)) << *answer;
    EXPECT_EQ(services_->calls.size(), c.saved ? 1u : 0u);
    // The stored configuration takes the category, and nothing else of the session's view.
    EXPECT_EQ(services_->stored.permissions.security.allow_pipe_to_shell, c.saved);
    EXPECT_EQ(services_->stored.remote.irc_nick, "");
    EXPECT_EQ(session_.permission_grants.size(), c.granted ? 1u : 0u);
    EXPECT_EQ(session_.context_state.cache_key.has_value(), !c.granted);
    EXPECT_EQ(session_.post_batch.permission_resume, c.granted);
  }
  EXPECT_NE(logged().find("[#120诊断] 授予 shell｜conv=conv-1｜orch=0x"), std::string::npos);
}

TEST_F(SessionMarkersTest, ALastingFileWriteGrantTurnsOnBothSwitchesEvenWhenTheSaveFails) {
  services_->save_fails = true;
  const auto answer = enable_permission(session_, "file_write\ntrue");
  EXPECT_TRUE(answer.starts_with("✅ 已持久开启权限: file_write（")) << answer;
  EXPECT_TRUE(session_.config.permissions.file.write);
  EXPECT_TRUE(session_.config.permissions.project.write);
  EXPECT_TRUE(session_.permission_grants.contains("file_write"));
  EXPECT_NE(logged().find("保存权限策略失败: disk full"), std::string::npos);
}

TEST_F(SessionMarkersTest, AGrantAlreadyInForceChangesNothing) {
  session_.config.permissions.network.web_search = true;
  const auto answer = enable_permission(session_, "web_search");
  EXPECT_TRUE(answer.starts_with("✅ 策略 `web_search` 已处于授权状态。")) << answer;
  EXPECT_TRUE(session_.permission_grants.empty());
  EXPECT_TRUE(services_->calls.empty());
}

TEST_F(SessionMarkersTest, AuthorisingAFolder) {
  zelt::testing::ScopedTempDir dir;
  std::ofstream(dir.path() / "file.txt") << "x";
  const auto file = (dir.path() / "file.txt").string();
  EXPECT_EQ(authorize_directory(session_, file + "\ntrue"), "❌ 目录不存在或无效: `" + file + "`");
  EXPECT_FALSE(session_.post_batch.permission_resume);
  const auto folder = dir.path().string();
  EXPECT_EQ(authorize_directory(session_, " " + folder + " \nfalse"), "✅ 已授权目录 `" + folder + "`");
  EXPECT_TRUE(session_.post_batch.permission_resume);
  EXPECT_EQ(services_->calls, std::vector<std::string>{"save"});
}

TEST_F(SessionMarkersTest, MarkersCountOnlyFromSessionControlToolsAndExactly) {
  const struct {
    const char* name;
    std::string text;
    std::string tool;
    std::optional<std::string> answer;
  } cases[] = {
      {"a file that starts with a marker", "__NEW_TOPIC__\nmine", "read_file", std::nullopt},
      {"list skills with a line break is no marker", "__LIST_SKILLS__\n", "skill", std::nullopt},
      {"list skills", "__LIST_SKILLS__", "skill", "skills"},
      {"leading blank", " __SWITCH_AGENT__\nx", "switch_agent", std::nullopt},
      {"load a skill", "__LOAD_SKILL__\n pdf ", "load_skill", "skills"},
      {"a plain answer", "done", "switch_agent", std::nullopt},
      {"switch API goes to its owner", "__SWITCH_API__\np1\nfalse", "switch_api", "未找到 API 档案 `p1`"},
      {"a hidden-free unknown agent", "__SWITCH_AGENT__\nnobody", "switch_agent", "未找到 Agent `nobody`，请先调用 list_agents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply(c.text, c.tool), c.answer);
  }
  session_.config.hidden_builtin_agent_ids = {"coder"};
  EXPECT_EQ(apply("__SWITCH_AGENT__\ncoder", "switch_agent"), "Agent `coder` 已被隐藏");
}

TEST_F(SessionMarkersTest, TopicsNewAndSwitched) {
  // While a call waits for the user, a new topic waits for the batch; a second replaces the first.
  session_.pending_tool_calls.emplace_back("c1", "write_file", "s");
  EXPECT_EQ(apply("__NEW_TOPIC__\nfirst", "new_topic"), "✅ 当前工具批次完成后将新建话题");
  EXPECT_EQ(apply("__NEW_TOPIC__\n second ", "new_topic"), "✅ 当前工具批次完成后将新建话题");
  EXPECT_EQ(session_.post_batch.new_topic_request, "second");
  session_.pending_tool_calls.clear();
  EXPECT_EQ(apply("__NEW_TOPIC__\n", "new_topic"), "✅ 已新建话题 `fresh`");
  EXPECT_EQ(services_->calls, std::vector<std::string>{"new -"});

  services_->calls.clear();
  session_.conversation_id = "c0";
  const auto topic = [](std::string id, std::string title, std::int64_t updated) {
    conversation::ConversationMeta meta;
    meta.id = std::move(id);
    meta.title = std::move(title);
    meta.updated_at = updated;
    return meta;
  };
  session_.conversations = {topic("c0", "Shop now", 9), topic("c1", "Shopping list", 5), topic("c2", "shop again", 5)};
  EXPECT_EQ(apply("__SWITCH_TOPIC__\n\nSHOP", "switch_topic"), "✅ 已切换到话题「shop again」");
  EXPECT_EQ(apply("__SWITCH_TOPIC__\nc1\nzzz", "switch_topic"), "✅ 已切换到话题「Shopping list」");
  EXPECT_EQ(apply("__SWITCH_TOPIC__\nnone\nZZZ", "switch_topic"),
            "❌ 未找到话题（id=none，关键词=zzz）。可用 search_conversations 检索历史对话确认 id");
  EXPECT_EQ(services_->calls, (std::vector<std::string>{"switch c2", "switch c1"}));
}

}  // namespace
}  // namespace zelt::permission_policy
