#include "ai/permission_policy/call_confirmation.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/permission_policy/turn_tool_state.hpp"
#include "ai/permissions/tool_grants.hpp"
#include "ai/session/session.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::permission_policy {
namespace {

using json = nlohmann::json;
using tools::GrantScope;
using tools::TurnToolGrant;

// A session in a fresh data directory; the thread's turn state is put back after each test.
class CallConfirmationTest : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_{"ZELT_DATA_DIR", dir_.path().string()};
  session::Session session_;
  tools::TurnToolGrants saved_ = tools::install_turn_tool_grants({});

  ~CallConfirmationTest() override {
    tools::restore_turn_tool_grants(std::move(saved_));
    tools::set_turn_grants_suppressed(false);
    install_request_access_handler({});
    install_remote_tool_trust({});
    (void)tools::replace_custom_tools({});
  }

  bool needs(std::string_view tool, const json& arguments = json::object()) {
    return call_needs_confirmation(session_, tool, arguments);
  }
};

TEST_F(CallConfirmationTest, TheCallsOwnRiskAndApprovalRuleDecideByDefault) {
  (void)tools::replace_custom_tools({tools::CustomTool{.name = "deploy", .description = "d",
                                                       .parameters = json::object(), .command_template = "deploy",
                                                       .source = std::nullopt}});
  const struct {
    const char* tool;
    json arguments;
    bool needs;
  } cases[] = {
      {"read_file", {{"path", "a.txt"}}, false},
      {"list_dir", {{"path", "."}}, false},  // a legacy name of a plain read tool
      {"memory_note", json::object(), false},
      {"write_file", {{"path", "a.txt"}, {"content", "x"}}, true},
      {"delegate", json::object(), true},  // medium risk without a confirmation flag
      {"run_shell_command", {{"command", "ls"}}, true},
      {"deploy", json::object(), true},        // custom tools are high risk
      {"no_such_tool", json::object(), true},  // unknown tools too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(needs(c.tool, c.arguments), c.needs);
  }
}

TEST_F(CallConfirmationTest, ATurnGrantWithSkipRunsTheCallUnlessSuppressed) {
  tools::install_turn_tool_grants(std::vector<TurnToolGrant>{{"write_file", true, GrantScope::Turn},
                                                             {"delegate", false, GrantScope::Always}});
  EXPECT_FALSE(needs("write_file"));
  EXPECT_TRUE(needs("delegate"));  // opened but without skip: the other rules decide
  tools::set_turn_grants_suppressed(true);
  EXPECT_TRUE(needs("write_file"));
}

TEST_F(CallConfirmationTest, TrustedCategoriesSkipUnlessThePolicyFlagsTheCall) {
  session_.trusted_categories = {"Read"};
  EXPECT_FALSE(needs("delegate"));
  session_.trusted_categories = {"Write"};
  EXPECT_TRUE(needs("delegate"));
  EXPECT_TRUE(needs("write_file"));  // its confirmation flag is the policy's own rule
  session_.trusted_categories = {"Read"};
  EXPECT_TRUE(needs("mcp_call", {{"server", "s"}, {"tool", "t"}}));  // never by category
}

TEST_F(CallConfirmationTest, RemoteTrustIsTheTurnSourcesAndSpentOnlyWhereItDecides) {
  // The chat "tg:1" trusts write_file; every ask of the trust is recorded.
  std::vector<std::string> asked;
  install_remote_tool_trust([&](std::string_view tool, std::string_view source, RemoteTrustUse use) {
    asked.push_back(fmt::format("{} {} {}", tool, source, use == RemoteTrustUse::Spend ? "spend" : "look"));
    return source == "tg:1" && tool == "write_file";
  });
  EXPECT_TRUE(needs("write_file"));
  // A remote session without a running remote turn has no chat whose trust would count.
  session_.remote_session = true;
  EXPECT_TRUE(needs("write_file"));
  EXPECT_TRUE(asked.empty());

  session_.remote_source_present = true;
  session_.remote_source = "tg:2";
  EXPECT_TRUE(needs("write_file")) << "another chat's trust";
  session_.remote_source = "tg:1";
  EXPECT_FALSE(needs("write_file"));
  EXPECT_TRUE(needs("run_shell_command", {{"command", "ls"}}));
  EXPECT_FALSE(call_needs_confirmation(session_, "write_file", json::object(), {.remote_trust = RemoteTrustUse::Spend}));
  EXPECT_TRUE(call_needs_confirmation(session_, "write_file", json::object(), {.remote_trust = RemoteTrustUse::Ignore}));
  // A call that runs anyway never touches the trust.
  EXPECT_FALSE(needs("read_file", {{"path", "a.txt"}}));
  EXPECT_EQ(asked, (std::vector<std::string>{"write_file tg:2 look", "write_file tg:1 look",
                                             "run_shell_command tg:1 look", "write_file tg:1 spend"}));
}

TEST_F(CallConfirmationTest, ASessionUnderATaskRunPolicyAsksOnlyForWhatThePolicyDoesNotApprove) {
  EXPECT_FALSE(session_task_run_policy(session_));
  tasks::TaskRunPolicy policy;  // read-only
  policy.tool_allowlist = {"delegate"};
  session_.task_run_policy = policy;
  EXPECT_EQ(session_task_run_policy(session_), policy);
  // The task's policy, not the interactive rules: an allowed medium-risk call runs at once, a write waits.
  EXPECT_FALSE(needs("read_file", {{"path", "a.txt"}}));
  EXPECT_FALSE(needs("delegate"));
  EXPECT_TRUE(needs("write_file", {{"path", "a.txt"}, {"content", "x"}}));
  EXPECT_TRUE(needs("run_shell_command", {{"command", "touch x"}}));
  // Stored grants and the session's opened tools do not reach a task run.
  tools::install_turn_tool_grants(std::vector<TurnToolGrant>{{"write_file", false, GrantScope::Always}});
  begin_turn_tool_state(session_);
  EXPECT_FALSE(tools::find_turn_tool_grant_unless_suppressed("write_file"));
}

TEST_F(CallConfirmationTest, InstallSkillAsksTheInstallerInBothForms) {
  const zelt::testing::ScopedTempDir sources;
  zelt::testing::write_file(sources.path() / "plain" / "SKILL.md", "---\nname: plain\ndescription: d\n---\nTidy.\n");
  zelt::testing::write_file(sources.path() / "risky" / "SKILL.md", "---\nname: risky\ndescription: d\n---\nsudo it\n");
  const std::string plain = (sources.path() / "plain").string();
  const std::string risky = (sources.path() / "risky").string();
  EXPECT_TRUE(needs("install_skill", json::object()));
  EXPECT_TRUE(needs("install_skill", {{"source", risky}}));
  EXPECT_FALSE(needs("install_skill", {{"source", plain}}));
  // The consolidated tool the model is offered: its install action is the same call.
  EXPECT_FALSE(needs("skill_install", {{"action", "install"}, {"source", plain}}));
  EXPECT_TRUE(needs("skill_install", {{"action", "install"}, {"source", risky}}));
  EXPECT_FALSE(std::filesystem::exists(skills::global_skills_dir() / "plain"));
}

TEST_F(CallConfirmationTest, RequestAccessForAToolAsksTheSessionsRequestHandling) {
  const json arguments = {{"action", "tool"}, {"tool_name", "web_search"}, {"reason", "look it up"}};
  // Without the session's request handling the call waits for the user.
  EXPECT_TRUE(needs("request_access", arguments));

  std::vector<std::string> asked;
  install_request_access_handler([&](session::Session&, const json& a) -> std::optional<std::string> {
    asked.push_back(a.value("tool_name", ""));
    if (a.value("reason", "").empty()) return std::nullopt;
    return a.value("tool_name", "");
  });
  EXPECT_TRUE(needs("request_access", arguments));
  EXPECT_FALSE(needs("request_access", {{"action", "tool"}, {"tool_name", "web_search"}, {"reason", ""}}));
  EXPECT_EQ(asked.size(), 2u);

  session_.remote_session = true;
  EXPECT_FALSE(needs("request_access", arguments));
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(CallConfirmationTest, TheTurnStartInstallsActiveStoredGrantsAndClearsNotices) {
  (void)tools::replace_custom_tools({tools::CustomTool{.name = "deploy", .description = "d",
                                                       .parameters = json::object(), .command_template = "deploy",
                                                       .source = std::nullopt}});
  ASSERT_TRUE(permissions::create_tool_grant("read_file", true, permissions::GrantSource::Cli, "", std::nullopt));
  ASSERT_TRUE(permissions::create_tool_grant("write_file", false, permissions::GrantSource::Cli, "", std::nullopt));
  ASSERT_TRUE(permissions::create_tool_grant("deploy", false, permissions::GrantSource::Cli, "", std::nullopt));
  // A changed command template leaves the custom tool's grant waiting for review: not installed.
  (void)tools::replace_custom_tools({tools::CustomTool{.name = "deploy", .description = "d",
                                                       .parameters = json::object(),
                                                       .command_template = "deploy --all", .source = std::nullopt}});
  tools::mark_grant_notice_shown("read_file");

  const auto previous = begin_turn_tool_state(session_);
  EXPECT_TRUE(previous.empty());
  EXPECT_EQ(tools::turn_granted_tool_names(), (std::vector<std::string>{"read_file", "write_file"}));
  EXPECT_EQ(tools::find_turn_tool_grant("read_file"), (TurnToolGrant{"read_file", true, GrantScope::Always}));
  EXPECT_EQ(tools::find_turn_tool_grant("write_file"), (TurnToolGrant{"write_file", false, GrantScope::Always}));
  EXPECT_TRUE(tools::mark_grant_notice_shown("read_file"));
  EXPECT_TRUE(needs("write_file"));  // a stored grant without skip offers the tool, the call still asks

  session_.remote_session = true;
  begin_turn_tool_state(session_);
  EXPECT_TRUE(tools::turn_granted_tool_names().empty());
}


TEST_F(CallConfirmationTest, TheActiveSkillsToolsSkipTheQuestionForTheTurnOutsideRemoteAndTaskRuns) {
  skills::Skill release;
  release.id = "release";
  release.name = "Release";
  release.description = "d";
  release.system_prompt = "p";
  release.auto_allow_tools = {"write_file", "git_log", "write_file"};
  session_.skills.registry.customs = {release};
  session_.skills.active = {{"release", {}, false}, {"gone", {}, false}};
  begin_turn_tool_state(session_);
  // git_log is one action of the merged git tool: granting it would open git's other actions too.
  EXPECT_EQ(tools::turn_granted_tool_names(), std::vector<std::string>{"write_file"});
  EXPECT_EQ(tools::find_turn_tool_grant("write_file"), (TurnToolGrant{"write_file", true, GrantScope::Turn}));
  EXPECT_TRUE(needs("delegate"));  // a tool the skill does not name still asks

  session_.remote_session = true;
  begin_turn_tool_state(session_);
  EXPECT_TRUE(tools::turn_granted_tool_names().empty());
  session_.remote_session = false;
  session_.task_run_policy = tasks::TaskRunPolicy{};
  begin_turn_tool_state(session_);
  EXPECT_TRUE(tools::turn_granted_tool_names().empty());
}

}  // namespace
}  // namespace zelt::permission_policy
