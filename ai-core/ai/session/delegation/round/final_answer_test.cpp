#include "ai/session/delegation/round/final_answer.hpp"

#include <gtest/gtest.h>

#include "ai/session/delegation/end_testing.hpp"
#include "ai/session/delegation/round/round_guards.hpp"

namespace zelt::delegation {
namespace {

using testing::DelegationEndTest;

// An organisation that exists and a work item whose status the test sets.
struct OpenOrg : WorkspaceOperations {
  std::expected<OrgSummary, std::string> resolve_current_org(std::string_view, std::string_view org_id) override {
    return OrgSummary{std::string(org_id), false};
  }
};
struct FixedStatus : WorkItemStates {
  std::string status;
  explicit FixedStatus(std::string s) : status(std::move(s)) {}
  std::optional<std::string> work_item_status(std::string_view, std::string_view, std::string_view) override {
    return status;
  }
};

class FinalAnswerHandlingTest : public DelegationEndTest {
 protected:
  ActiveDelegation& add(std::string task, std::uint64_t calls) {
    auto d = delegation("coder#1", "coder", std::move(task));
    d.total_tool_calls = calls;
    d.max_tool_rounds = 3;
    return session.active_delegations.emplace("coder#1", std::move(d)).first->second;
  }
  static RoundModelReply reply(std::optional<std::string> text) {
    RoundModelReply r;
    r.text = std::move(text);
    return r;
  }
};

TEST_F(FinalAnswerHandlingTest, AGuardKeepsTheDelegationWithAUserMessageAndOneMoreRound) {
  add("修改 config.toml 的端口", 0);
  handle_subagent_final_answer(session, "coder#1", reply("已完成"));
  ASSERT_TRUE(session.active_delegations.contains("coder#1"));
  const auto& d = session.active_delegations.at("coder#1");
  EXPECT_EQ(d.tool_rounds, 1u);
  ASSERT_FALSE(d.messages().empty());
  EXPECT_EQ(d.messages().back().role, "user");
  EXPECT_EQ(text_of(d.messages().back()), kEvidenceGuardText);
}

TEST_F(FinalAnswerHandlingTest, AnAnswerEndsTheAttemptByItsOutcome) {
  const struct {
    const char* name;
    std::string task;
    std::optional<std::string> text;
    std::uint64_t calls;
    std::optional<std::string> item_status;
    std::string log_line;
  } cases[] = {
      {"completed", "看看 config.toml", "端口是 8080", 2, std::nullopt, "委派 coder 完成（2 次工具调用）"},
      {"an empty reply", "看看 config.toml", std::nullopt, 0, std::nullopt, "委派 coder 空回复，视为失败"},
      {"a running work item with calls", "看看 config.toml", "端口是 8080", 3, "running",
       "委派 coder 未完成（自述或绑定工作项未落定；3 次工具调用）⇒ StoppedByLimit"},
      {"a done work item", "看看 config.toml", "端口是 8080", 3, "done", "委派 coder 完成（3 次工具调用）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedWorkspace org(std::make_shared<OpenOrg>());
    install_work_item_states(c.item_status ? std::make_shared<FixedStatus>(*c.item_status) : nullptr);
    session.config.project_root = "/tmp/project";
    auto& d = add(c.task, c.calls);
    d.work_item_id = "W-1";
    d.org_id = "org";
    const std::size_t before = log_count(c.log_line);
    handle_subagent_final_answer(session, "coder#1", reply(c.text));
    install_work_item_states(nullptr);
    EXPECT_FALSE(session.active_delegations.contains("coder#1"));
    EXPECT_EQ(log_count(c.log_line), before + 1);
  }
}

TEST_F(FinalAnswerHandlingTest, WithoutAnOrganisationTheWorkItemCountsAsSettled) {
  session.config.project_root = "/tmp/project";
  auto& d = add("看看 config.toml", 1);
  d.work_item_id = "W-1";
  d.org_id = "org";
  install_work_item_states(std::make_shared<FixedStatus>("running"));
  EXPECT_FALSE(delegation_unsettled(session, d));  // the built-in finds no organisation
  {
    testing::ScopedWorkspace org(std::make_shared<OpenOrg>());
    EXPECT_TRUE(delegation_unsettled(session, d));
    d.org_id.reset();
    EXPECT_FALSE(delegation_unsettled(session, d));
  }
  install_work_item_states(nullptr);
}

}  // namespace
}  // namespace zelt::delegation
