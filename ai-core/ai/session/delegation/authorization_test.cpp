#include "ai/session/delegation/authorization.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/delegation/delegation_services.hpp"
#include "ai/session/session.hpp"
#include "base/text_case.hpp"

namespace zelt::delegation {
namespace {

using State = DelegationAuthState;

const std::string kAsked = "已向用户请求委派授权（pending）。请等待用户答复；获准前不要再调用 delegate。\n";

session::Session session_in(std::optional<std::string> root, State state = State::Unset) {
  session::Session s;
  s.config.project_root = root;
  s.delegation_auth.state = state;
  s.delegation_auth.project_root = std::move(root);
  return s;
}

// Remembers what it was asked and answers as told.
class ScriptedServices final : public DelegationServices {
 public:
  bool answer = true;
  std::vector<std::string> messages;
  std::vector<std::string> names;
  bool detect_explicit_delegation_request(std::string_view message, std::span<const std::string> known) override {
    messages.emplace_back(message);
    names.assign(known.begin(), known.end());
    return answer;
  }
};

TEST(DelegationAuthorizationTest, RequestTextsWithAndWithoutReason) {
  EXPECT_EQ(delegation_request_text("改动涉及前后端"),
            "📣 需要你的授权才能委派给子 Agent。\n建议原因：改动涉及前后端\n"
            "· 允许：回复「允许委派」/ `/delegate allow`，或直接说「让 developer 去做」\n"
            "· 拒绝：回复「独立执行」/「禁止委派」或 `/delegate deny`\n"
            "拒绝后将由当前 Agent 独立完成；换项目或你再次允许后才会再询问。");
  // The reason goes in untrimmed; a blank one gives the request without its line.
  EXPECT_NE(delegation_request_text(" 多模块 ").find("建议原因： 多模块 \n"), std::string::npos);
  for (std::string_view blank : {"", "  ", "\u3000\t\n"}) {
    SCOPED_TRACE(blank);
    EXPECT_EQ(delegation_request_text(blank),
              "📣 需要你的授权才能委派给子 Agent。\n· 允许：回复「允许委派」/ `/delegate allow`，或直接说「让 developer 去做」\n"
              "· 拒绝：回复「独立执行」/「禁止委派」或 `/delegate deny`\n"
              "拒绝后将由当前 Agent 独立完成；换项目或你再次允许后才会再询问。");
  }
}

TEST(DelegationAuthorizationTest, RequestByStateAndItsEffects) {
  struct Case {
    State before;
    std::string expected_reply;  // the asked reply when empty
    State after;
    std::string log_line;
  };
  const std::vector<Case> cases = {
      {State::Unset, "", State::Pending, "unset → pending (propose)"},
      {State::Pending, std::string(kDelegationPendingReply), State::Pending, ""},
      {State::Allowed, std::string(kDelegationGrantedReply), State::Allowed, ""},
      {State::Denied, std::string(kDelegationRefusedReply), State::Denied, "propose blocked (denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(delegation_auth_log_name(c.before));
    const config::testing::LogLines log;
    session::Session s = session_in("/work/p", c.before);
    std::vector<std::pair<std::string, std::string>> sent;
    s.remote_sink = [&](std::string_view text, std::string_view label) { sent.emplace_back(text, label); };
    const std::string reply = request_delegation_authorization(s, "跨模块");
    EXPECT_EQ(s.delegation_auth.state, c.after);
    EXPECT_EQ(s.delegation_auth.project_root, "/work/p");
    if (!c.log_line.empty()) {
      EXPECT_EQ(log.count(c.log_line), 1u);
    }
    if (c.expected_reply.empty()) {
      const std::string request = delegation_request_text("跨模块");
      EXPECT_EQ(reply, kAsked + request);
      ASSERT_EQ(s.ui_messages().size(), 1u);
      const chat::UiMessage& m = s.ui_messages().front();
      EXPECT_EQ(m.role, chat::UiRole::System);
      EXPECT_EQ(m.text, request);
      EXPECT_EQ(m.msg_id.size(), 36u);
      EXPECT_EQ(m.msg_id[14], '4');
      EXPECT_EQ(m.tokens, std::nullopt);
      EXPECT_EQ(m.agent_id, std::nullopt);
      EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{request, "授权请求"}}));
    } else {
      EXPECT_EQ(reply, c.expected_reply);
      EXPECT_TRUE(s.ui_messages().empty());
      EXPECT_TRUE(sent.empty());
    }
  }
}

TEST(DelegationAuthorizationTest, NoProjectRootKeepsPendingAndAsksOnce) {
  session::Session s;
  s.config.project_root.reset();
  EXPECT_EQ(request_delegation_authorization(s, ""), kAsked + delegation_request_text(""));
  EXPECT_EQ(s.delegation_auth.state, State::Pending);
  EXPECT_EQ(s.delegation_auth.project_root, std::nullopt);
  EXPECT_EQ(request_delegation_authorization(s, "again"), kDelegationPendingReply);
  EXPECT_EQ(s.delegation_auth.state, State::Pending);
  EXPECT_EQ(s.ui_messages().size(), 1u);
  EXPECT_FALSE(delegation_allowed(s));
}

TEST(DelegationAuthorizationTest, ProjectChangeStartsOver) {
  const config::testing::LogLines log;
  session::Session s = session_in("/work/a");
  EXPECT_EQ(allow_delegation(s, "slash"), kDelegationAllowedReply);
  EXPECT_EQ(log.count("unset → allowed (slash)"), 1u);
  EXPECT_TRUE(delegation_allowed(s));
  // Roots compare byte for byte: another spelling of the same folder is another project.
  for (std::optional<std::string> other : {std::optional<std::string>("/work/b"), std::optional<std::string>("/work/A"),
                                           std::optional<std::string>("/work/a/"), std::optional<std::string>()}) {
    SCOPED_TRACE(other.value_or("(none)"));
    s.config.project_root = other;
    EXPECT_FALSE(delegation_allowed(s));
    EXPECT_EQ(s.delegation_auth.state, State::Allowed);  // the query resets nothing
    s.config.project_root = "/work/a";
    EXPECT_TRUE(delegation_allowed(s));
  }
  s.config.project_root = "/work/b";
  EXPECT_EQ(request_delegation_authorization(s, ""), kAsked + delegation_request_text(""));
  EXPECT_EQ(log.count("换项目 → unset（was allowed）"), 1u);
  EXPECT_EQ(s.delegation_auth.state, State::Pending);
  EXPECT_EQ(s.delegation_auth.project_root, "/work/b");
  // A reset from unset logs nothing.
  s.delegation_auth.state = State::Unset;
  s.config.project_root = "/work/c";
  reset_delegation_auth_on_project_change(s);
  EXPECT_EQ(log.count("换项目 → unset（was unset）"), 0u);
  EXPECT_EQ(s.delegation_auth.project_root, "/work/c");
}

TEST(DelegationAuthorizationTest, AnswersAmongChatMessages) {
  struct Case {
    std::string message;
    State before;
    std::optional<std::string> reply;
    State after;
  };
  const std::string allowed(kDelegationAllowedReply);
  const std::string denied(kDelegationDeniedReply);
  const std::vector<Case> cases = {
      {"  允许委派  ", State::Pending, allowed, State::Allowed},
      {"允许委派x", State::Pending, std::nullopt, State::Pending},
      {"ALLOW DELEGATION", State::Pending, allowed, State::Allowed},
      {"/Delegate Deny", State::Pending, denied, State::Denied},
      // Longer than 32 characters, or on two lines: no answer even with a phrase inside.
      {"允许委派" + std::string(29, 'a'), State::Pending, std::nullopt, State::Pending},
      {"允许委派" + std::string(28, 'a'), State::Pending, std::nullopt, State::Pending},
      {"允许委派\n独立执行", State::Pending, std::nullopt, State::Pending},
      // Phrases change the state whatever it was, even with no request made.
      {"独立执行", State::Allowed, denied, State::Denied},
      {"可以委派", State::Unset, allowed, State::Allowed},
      {"不委派", State::Denied, denied, State::Denied},
      {"", State::Pending, std::nullopt, State::Pending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    session::Session s = session_in("/work/p", c.before);
    auto services = std::make_shared<ScriptedServices>();
    services->answer = false;
    s.delegation_services = services;
    EXPECT_EQ(handle_delegation_auth_reply(s, c.message), c.reply);
    EXPECT_EQ(s.delegation_auth.state, c.after);
    // Only a message that is no answer is looked at as a free sentence.
    EXPECT_EQ(services->messages.size(), c.reply ? 0u : 1u);
  }
}

TEST(DelegationAuthorizationTest, FreeSentenceAllowsWithoutAReply) {
  struct Case {
    State before;
    std::optional<std::string> root_given_for;
    bool asked;
  };
  // Allowed for this very project: the sentence is not even looked at. Allowed for another
  // project counts as not allowed.
  const std::vector<Case> cases = {{State::Denied, "/work/p", true},
                                   {State::Pending, "/work/p", true},
                                   {State::Unset, "/work/p", true},
                                   {State::Allowed, "/work/other", true},
                                   {State::Allowed, "/work/p", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(delegation_auth_log_name(c.before));
    const config::testing::LogLines log;
    session::Session s = session_in("/work/p", c.before);
    s.delegation_auth.project_root = c.root_given_for;
    config::AgentProfile mine;
    mine.id = "  ";
    mine.name = "Zeta Reviewer";
    s.config.custom_agents = {mine};
    auto services = std::make_shared<ScriptedServices>();
    s.delegation_services = services;
    EXPECT_EQ(handle_delegation_auth_reply(s, "让 zeta reviewer 去做代码检查"), std::nullopt);
    EXPECT_EQ(s.delegation_auth.state, State::Allowed);
    EXPECT_EQ(s.delegation_auth.project_root, "/work/p");
    ASSERT_EQ(services->messages.size(), c.asked ? 1u : 0u);
    if (!c.asked) continue;
    EXPECT_EQ(log.count("explicit user delegation request -> allowed"), 1u);
    const auto& names = services->names;
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "zeta reviewer"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "  "), names.end());
    for (const std::string& n : names) EXPECT_EQ(n, base::unicode_lower(n));
  }
}

// The built-in services recognise a plain request in a free sentence, and only a plain one.
TEST(DelegationAuthorizationTest, BuiltInServicesFindAFreeSentenceRequest) {
  session::Session asked = session_in("/work/p", State::Denied);
  EXPECT_EQ(handle_delegation_auth_reply(asked, "能把这个任务委派给 developer 吗"), std::nullopt);
  EXPECT_EQ(asked.delegation_auth.state, State::Denied) << "a question is no request";
  EXPECT_EQ(handle_delegation_auth_reply(asked, "请把这个任务委派给 developer 去做"), std::nullopt);
  EXPECT_EQ(asked.delegation_auth.state, State::Allowed);
}

}  // namespace
}  // namespace zelt::delegation
