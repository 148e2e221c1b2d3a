#include "ai/session/session_grants.hpp"

#include <gtest/gtest.h>

#include "ai/permissions/tool_grant_store.hpp"
#include "ai/permissions/tool_grants.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::session {
namespace {

using tools::GrantScope;

// A session in the binary's data directory with no stored grants; the thread's turn grant list
// is put back after each test.
class SessionGrantsTest : public ::testing::Test {
 protected:
  SessionGrantsTest() {
    std::filesystem::remove(permissions::tool_grants_path());
    session_.config.project_root = "/work/a";
    session_.config.prompt_language = config::PromptLanguage::Zh;
    log::ensure_log_initialized();
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }
  ~SessionGrantsTest() override {
    tools::restore_turn_tool_grants(std::move(saved_));
    std::filesystem::remove(permissions::tool_grants_path());
  }
  std::string logged() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& m : session_.ui_messages())
      if (m.role == chat::UiRole::System) out.push_back(m.text);
    return out;
  }

  Session session_;
  tools::TurnToolGrants saved_ = tools::install_turn_tool_grants({});
  std::size_t log_start_ = 0;
};

TEST_F(SessionGrantsTest, TurnAndSessionGrantsFollowTheTurnAndTheProjectRoot) {
  grant_tool_for_turn(session_, "list_dir");  // a legacy name: kept canonical
  EXPECT_EQ(session_.tool_grants.turn, (std::set<std::string, std::less<>>{"list_directory"}));
  ASSERT_TRUE(tools::find_turn_tool_grant("list_directory"));
  EXPECT_FALSE(tools::find_turn_tool_grant("list_directory")->skip_confirm);

  grant_tool_for_session(session_, "read_file");
  session_.config.project_root = "/work/b";
  EXPECT_FALSE(session_grants_current(session_));
  grant_tool_for_session(session_, "web_search");
  EXPECT_EQ(session_.tool_grants.session, (std::set<std::string, std::less<>>{"web_search"}));
  EXPECT_EQ(session_.tool_grants.session_root, "/work/b");

  // A new user turn ends the turn grants, also in the thread's list; session grants of this root stay.
  begin_user_turn_grants(session_);
  EXPECT_TRUE(session_.tool_grants.turn.empty());
  EXPECT_FALSE(tools::find_turn_tool_grant("list_directory"));
  EXPECT_TRUE(tools::find_turn_tool_grant("web_search"));
  EXPECT_EQ(session_.tool_grants.session.size(), 1u);
  session_.config.project_root = "/work/c";
  begin_user_turn_grants(session_);
  EXPECT_TRUE(session_.tool_grants.session.empty());
}

TEST_F(SessionGrantsTest, TrustingATurnGrantedToolMakesItASessionGrant) {
  grant_tool_for_turn(session_, "read_file");
  services_of(session_).trust_tool_in_session(session_, "read_file");
  EXPECT_TRUE(session_.tool_grants.session.contains("read_file"));
  services_of(session_).trust_tool_in_session(session_, "web_search");
  EXPECT_FALSE(session_.tool_grants.session.contains("web_search"));
  // After a root change trust answers false, without the set being emptied.
  session_.config.project_root = "/work/b";
  EXPECT_FALSE(services_of(session_).session_trusts_tool(session_, "read_file"));
  EXPECT_EQ(session_.trusted_tools.size(), 2u);
}

TEST_F(SessionGrantsTest, GrantRequestChoice) {
  const struct {
    const char* text;
    GrantScope scope;
  } cases[] = {{" Persistent ", GrantScope::Always}, {"ONCE", GrantScope::Turn}, {"session", GrantScope::Session},
               {"long", GrantScope::Always},         {"forever", GrantScope::Session}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GrantRequest pending;
    pending.scope = GrantScope::Session;
    session_.tool_grants.requests = {{"read_file", pending}};
    set_grant_request_choice(session_, "read_file", c.text, true);
    EXPECT_TRUE(session_.tool_grants.requests.at("read_file").skip_confirm);
    EXPECT_EQ(session_.tool_grants.requests.at("read_file").scope, c.scope);
  }
  set_grant_request_choice(session_, "web_search", "always", true);  // no request: nothing
  EXPECT_FALSE(session_.tool_grants.requests.contains("web_search"));
}

TEST_F(SessionGrantsTest, WordingGrantsOpenToolsForTheTurnOnly) {
  const struct {
    const char* name;
    bool user_authored;
    bool remote;
    bool scheduled;
  } silent[] = {{"remote", true, true, false}, {"scheduled task", true, false, true}, {"not the user", false, false, false}};
  for (const auto& c : silent) {
    SCOPED_TRACE(c.name);
    Session s;
    if (c.scheduled) s.scheduled_context = nlohmann::json::object();
    apply_wording_grants(s, "from now on, use web_search", c.user_authored, c.remote);
    EXPECT_TRUE(s.tool_grants.turn.empty());
    EXPECT_TRUE(s.ui_messages().empty());
  }

  // Long-term wording typed locally opens the tool for this turn, never for good.
  apply_wording_grants(session_, "请用 read_file 读一下配置。以后也一直用 web_search 查资料", true, false);
  EXPECT_EQ(session_.tool_grants.turn, (std::set<std::string, std::less<>>{"read_file", "web_search"}));
  EXPECT_TRUE(permissions::list_tool_grants().empty());
  EXPECT_EQ(notices(), (std::vector<std::string>{
                           "✅ 已按你的显式指令开放工具 `read_file`（本回合）；确认策略不变。",
                           "✅ 已按你的显式指令开放工具 `web_search`（本回合）；确认策略不变。"}));
  // Named again in the turn: no second announcement.
  apply_wording_grants(session_, "use read_file", true, false);
  EXPECT_EQ(notices().size(), 2u);

  // A globally denied tool is skipped with its warning.
  session_.config.permissions.tool_overrides = {{"memory_search", config::ToolPermissionMode::Deny}};
  apply_wording_grants(session_, "use memory_search", true, false);
  EXPECT_FALSE(session_.tool_grants.turn.contains("memory_search"));
  EXPECT_NE(logged().find("user named `memory_search` but it is globally denied; grant skipped"), std::string::npos);
}

TEST_F(SessionGrantsTest, SettingsGrantsThroughTheStore) {
  auto& services = services_of(session_);
  ASSERT_TRUE(services.grant_tool_from_settings(session_, "read_file", false, std::nullopt));
  EXPECT_NE(logged().find("settings persistent grant `read_file` (skip_confirm=false, expires=never)"),
            std::string::npos);
  const auto grants = permissions::list_tool_grants();
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].grant.source, permissions::GrantSource::Settings);
  EXPECT_EQ(grants[0].grant.note, "设置页授权");
  EXPECT_EQ(notices().back(), grant_notice(GrantScope::Always, false, "read_file"));

  const auto expiry = services.set_tool_grant_expiry(session_, "read_file", std::nullopt);
  ASSERT_TRUE(expiry);
  EXPECT_EQ(*expiry, std::nullopt);
  EXPECT_NE(logged().find("set expiry for `read_file` to never"), std::string::npos);

  EXPECT_EQ(services.revoke_tool_grant(session_, "read_file"), true);
  EXPECT_EQ(services.revoke_tool_grant(session_, "read_file"), false);
  EXPECT_NE(logged().find("revoked persistent grant `read_file`"), std::string::npos);

  session_.config.permissions.tool_overrides = {{"read_file", config::ToolPermissionMode::Deny}};
  const auto refused = services.grant_tool_from_settings(session_, "read_file", false, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "工具 `read_file` 已被全局禁止；请先在 设置 → 权限 解除");
}

TEST_F(SessionGrantsTest, WhichToolRequestsRaiseAGrantRequest) {
  session_.config.permissions.tool_overrides = {{"git", config::ToolPermissionMode::Deny}};
  // The session's agent is offered `read_file` only.
  session_.config.task.agent_capabilities[session_.agent_id].tools_allow = std::vector<std::string>{"read_file"};
  grant_tool_for_turn(session_, "memory_search");
  const struct {
    const char* name;
    nlohmann::json args;
    std::optional<std::string> tool;
  } cases[] = {
      {"raised, canonical", {{"tool_name", "list_dir"}, {"reason", "看目录"}}, "list_directory"},
      {"no tool name", {{"reason", "x"}}, std::nullopt},
      {"tool name not a text", {{"tool_name", 3}, {"reason", "x"}}, std::nullopt},
      {"unknown tool", {{"tool_name", "no_such_tool"}, {"reason", "x"}}, std::nullopt},
      {"globally denied", {{"tool_name", "git"}, {"reason", "x"}}, std::nullopt},
      {"blank reason", {{"tool_name", "web_search"}, {"reason", " \t "}}, std::nullopt},
      {"already granted in the turn", {{"tool_name", "memory_search"}, {"reason", "x"}}, std::nullopt},
      {"offered to the agent already", {{"tool_name", "read_file"}, {"reason", "x"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(handle_request_access(session_, c.args), c.tool);
  }

  session_.current_user_text = "  帮我看一下  ";
  record_access_request(session_, "c7", {{"tool_name", "web_search"}, {"reason", std::string(300, 'r')}});
  record_access_request(session_, "c8", {{"tool_name", "git"}, {"reason", "x"}});
  ASSERT_EQ(session_.tool_grants.requests.size(), 1u);
  const auto& request = session_.tool_grants.requests.at("web_search");
  EXPECT_EQ(request.call_id, "c7");
  EXPECT_EQ(request.note, std::string(200, 'r'));
  EXPECT_EQ(request.turn_text, "帮我看一下");
  EXPECT_EQ(request.scope, GrantScope::Turn);
  EXPECT_FALSE(request.skip_confirm);
  EXPECT_TRUE(is_tool_access_request("request_access", {{"action", "tool"}}));
  EXPECT_FALSE(is_tool_access_request("request_access", {{"action", "dir"}}));
}

TEST_F(SessionGrantsTest, WithoutAgentLimitsEveryToolOfTheTierIsOfferedAndNeedsNoGrant) {
  EXPECT_TRUE(tool_usable_without_grant(session_, "list_directory"));
  EXPECT_EQ(handle_request_access(session_, {{"tool_name", "list_dir"}, {"reason", "看目录"}}), std::nullopt);
  session_.config.max_tier = config::ToolTier::Core;
  EXPECT_FALSE(tool_usable_without_grant(session_, "web_search"));
  EXPECT_EQ(handle_request_access(session_, {{"tool_name", "web_search"}, {"reason", "查资料"}}), "web_search");
}

TEST_F(SessionGrantsTest, AnsweringAGrantRequestAppliesItsScope) {
  struct Case {
    const char* name;
    GrantScope scope;
    bool skip_wish;
    const char* tool;
    bool approved;
    std::optional<GrantScope> granted;
    bool turn, session, trusted, stored, stored_skip;
  };
  const Case cases[] = {
      {"turn", GrantScope::Turn, true, "read_file", true, GrantScope::Turn, true, false, false, false, false},
      {"session with the skip wish trusts a plain read tool", GrantScope::Session, true, "read_file", true,
       GrantScope::Session, false, true, true, false, false},
      {"the skip wish does not count for other tools", GrantScope::Session, true, "web_search", true,
       GrantScope::Session, false, true, false, false, false},
      {"long-term from the card", GrantScope::Always, true, "read_file", true, GrantScope::Always, false, false, false,
       true, true},
      {"long-term without the wish", GrantScope::Always, false, "web_search", true, GrantScope::Always, false, false,
       false, true, false},
      {"declined", GrantScope::Always, true, "read_file", false, std::nullopt, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.config.project_root = "/work/a";
    session.config.prompt_language = config::PromptLanguage::Zh;
    (void)tools::install_turn_tool_grants({});
    std::filesystem::remove(permissions::tool_grants_path());
    GrantRequest request;
    request.scope = c.scope;
    request.skip_confirm = c.skip_wish;
    request.note = "要查资料";
    session.tool_grants.requests[c.tool] = request;

    const auto answer = answer_grant_request(session, c.tool, c.approved);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, c.granted);
    EXPECT_TRUE(session.tool_grants.requests.empty());
    EXPECT_EQ(session.tool_grants.turn.contains(c.tool), c.turn);
    EXPECT_EQ(session.tool_grants.session.contains(c.tool), c.session);
    EXPECT_EQ(services_of(session).session_trusts_tool(session, c.tool), c.trusted);
    // The running turn sees the grant at once.
    EXPECT_EQ(tools::find_turn_tool_grant(c.tool).has_value(), c.granted.has_value());
    const auto stored = permissions::list_tool_grants();
    ASSERT_EQ(stored.size(), c.stored ? 1u : 0u);
    if (c.stored) {
      EXPECT_EQ(stored[0].grant.source, permissions::GrantSource::Card);
      EXPECT_EQ(stored[0].grant.skip_confirm, c.stored_skip);
      EXPECT_EQ(stored[0].grant.note, "要查资料");
    }
    std::vector<std::string> shown;
    for (const auto& m : session.ui_messages()) shown.push_back(m.text);
    if (c.granted) {
      EXPECT_EQ(shown, std::vector<std::string>{grant_notice(*c.granted, false, c.tool)});
    } else {
      EXPECT_TRUE(shown.empty());
    }
  }
  // Nothing pending: nothing granted.
  const auto none = answer_grant_request(session_, "read_file", true);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_TRUE(session_.tool_grants.turn.empty());
}

TEST_F(SessionGrantsTest, TheGrantChoiceCommandSetsTheRequestsScopeAndWish) {
  session_.tool_grants.requests["web_search"] = GrantRequest{};
  services_of(session_).record_grant_choice(session_, "web_search", "session", true);
  EXPECT_EQ(session_.tool_grants.requests.at("web_search").scope, GrantScope::Session);
  EXPECT_TRUE(session_.tool_grants.requests.at("web_search").skip_confirm);
}

TEST_F(SessionGrantsTest, NoticesAreVisibleMessagesWithFreshIds) {
  push_session_notice(session_, "a");
  push_session_notice(session_, "b");
  ASSERT_EQ(session_.ui_messages().size(), 2u);
  EXPECT_NE(session_.ui_messages()[0].msg_id, session_.ui_messages()[1].msg_id);
  EXPECT_EQ(grant_notice(GrantScope::Session, true, "git"),
            "✅ Tool `git` is available for this session (current project); it expires on restart or project switch.");
}

}  // namespace
}  // namespace zelt::session
