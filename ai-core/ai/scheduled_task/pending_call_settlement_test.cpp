#include "ai/scheduled_task/pending_call_settlement.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/scheduled_task/text_testing.hpp"
#include "ai/session/session.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/tasks/task_confirm_queue.hpp"

namespace zelt::scheduled_task {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A session under a task's run policy with calls waiting, a chat that records the cards it gets,
// and a decided-call road that answers the call it ran.
class PendingSettlement : public ::testing::Test {
 protected:
  PendingSettlement() {
    task.id = "settle-" + std::to_string(++counter_);
    task.name = "日报";
    session.task_run_policy = task.run_policy;
    session.config.prompt_language = config::PromptLanguage::Zh;
    install_remote_source_sender([this](std::string_view source, std::string_view text) -> Result<void> {
      if (!chat_up) return std::unexpected(Error("offline"));
      cards.push_back({std::string(source), std::string(text)});
      return {};
    });
    session::update_tool_call_services([](session::ToolCallServices& s) {
      s.run_decided = [](session::Session& session, std::size_t index, const session::DecidedCallContext&) -> Result<void> {
        session.pending_tool_calls.erase(session.pending_tool_calls.begin() + static_cast<std::ptrdiff_t>(index));
        return {};
      };
    });
  }
  ~PendingSettlement() override {
    install_remote_source_sender({});
    session::install_tool_call_services({});
  }
  void park(std::string tool, nlohmann::json args, std::string summary = "说明") {
    session.pending_tool_calls.emplace_back("call-" + std::to_string(session.pending_tool_calls.size()),
                                            std::move(tool), std::move(summary), std::move(args));
  }
  void use_policy(const std::function<void(tasks::TaskRunPolicy&)>& change) {
    change(task.run_policy);
    session.task_run_policy = task.run_policy;
  }
  std::expected<std::size_t, std::string> settle(const std::optional<std::string>& source = "telegram:42") {
    return settle_pending_calls(session, task, source, state, stop);
  }

  struct Card {
    std::string source, text;
  };
  tasks::AiTask task;
  session::Session session;
  SettlementState state;
  base::CancelFlag stop = base::make_cancel_flag();
  std::vector<Card> cards;
  bool chat_up = true;
  static inline int counter_ = 0;
};

const nlohmann::json kNotesWrite = {{"path", "notes.md"}, {"content", "x"}};

TEST_F(PendingSettlement, EachDecisionRunsRefusesOrQueues) {
  park("read_file", {{"path", "a.txt"}});
  park("write_file", kNotesWrite);
  park("run_shell_command", {{"command", "rm -rf build"}});
  const auto executed = settle(std::nullopt);
  ASSERT_TRUE(executed) << executed.error();
  EXPECT_EQ(*executed, 1u);
  EXPECT_TRUE(session.pending_tool_calls.empty());
  EXPECT_EQ(state.tools_used, std::vector<std::string>{"read_file"});
  ASSERT_EQ(state.tools_rejected.size(), 2u);
  EXPECT_EQ(state.tools_rejected[0], "write_file");
  // Without a chat the high-risk call is queued for the desktop, without a lifetime.
  EXPECT_THAT(state.tools_rejected[1], StartsWith("run_shell_command (queued:"));
  const std::string id = state.tools_rejected[1].substr(std::string("run_shell_command (queued:").size());
  const auto stored = tasks::find_pending_confirm(id.substr(0, id.size() - 1));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->expires_at, 0);
  EXPECT_TRUE(stored->approval_sources.empty());
  EXPECT_EQ(stored->origin, "queue_high_risk");
  EXPECT_TRUE(cards.empty());
}

TEST_F(PendingSettlement, OnePushPerAttemptWhenTheLimitIsZero) {
  use_policy([](auto& p) { p.max_pending_approvals = 0; });
  park("write_file", kNotesWrite);
  park("write_file", {{"path", "other.md"}, {"content", "y"}});
  ASSERT_TRUE(settle());
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].source, "telegram:42");
  EXPECT_EQ(session.approval_requests_pushed, 1u);
  ASSERT_EQ(state.tools_rejected.size(), 2u);
  EXPECT_THAT(state.tools_rejected[0], StartsWith("write_file (awaiting_approval:"));
  EXPECT_EQ(state.tools_rejected[1], "write_file");
}

TEST_F(PendingSettlement, ADenylistedToolIsNeverPushed) {
  use_policy([](auto& p) { p.tool_denylist = {"write_file"}; });
  park("write_file", kNotesWrite);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(cards.empty());
  EXPECT_EQ(state.tools_rejected, std::vector<std::string>{"write_file"});
  EXPECT_EQ(session.approval_requests_pushed, 0u);
}

TEST_F(PendingSettlement, TheSameRequestIsPushedOnceButListedEachTime) {
  park("write_file", kNotesWrite);
  park("write_file", kNotesWrite);
  ASSERT_TRUE(settle());
  EXPECT_EQ(cards.size(), 1u);
  EXPECT_EQ(session.approval_requests_pushed, 1u);
  ASSERT_EQ(state.tools_rejected.size(), 2u);
  EXPECT_EQ(state.tools_rejected[0], state.tools_rejected[1]);
  EXPECT_THAT(state.tools_rejected[0], StartsWith("write_file (awaiting_approval:"));
}

TEST_F(PendingSettlement, ARequestAnnouncedByAnEarlierRunCountsWithoutASecondCard) {
  park("write_file", kNotesWrite);
  ASSERT_TRUE(settle());
  ASSERT_EQ(cards.size(), 1u);
  // The next attempt (a new run of the same task) meets the same waiting request.
  state = {};
  session.approval_requests_pushed = 0;
  park("write_file", kNotesWrite);
  ASSERT_TRUE(settle());
  EXPECT_EQ(cards.size(), 1u);
  EXPECT_EQ(session.approval_requests_pushed, 1u);
  EXPECT_THAT(state.tools_rejected.at(0), StartsWith("write_file (awaiting_approval:"));
}

TEST_F(PendingSettlement, ACardThatCannotBeSentLeavesTheCallOnlyListed) {
  chat_up = false;
  park("write_file", kNotesWrite);
  park("run_shell_command", {{"command", "rm -rf build"}});
  ASSERT_TRUE(settle());
  EXPECT_EQ(session.approval_requests_pushed, 0u);
  ASSERT_EQ(state.tools_rejected.size(), 2u);
  EXPECT_EQ(state.tools_rejected[0], "write_file");
  EXPECT_THAT(state.tools_rejected[1], StartsWith("run_shell_command (queued:"));
}

TEST_F(PendingSettlement, ARaisedStopFlagEndsTheSettlement) {
  park("read_file", {{"path", "a.txt"}});
  stop->store(true);
  const auto settled = settle();
  ASSERT_FALSE(settled) << *settled;
  EXPECT_EQ(settled.error(), "任务已取消（超时）");
  EXPECT_EQ(session.pending_tool_calls.size(), 1u);
}

TEST(ApprovalCard, TheCardCutsLongDescriptionsAndNamesTheIdThreeTimes) {
  const std::string card = approval_card_text(false, "日报", "write_file", testing::repeated("说", 400), "ab-12");
  EXPECT_THAT(card, HasSubstr("说明: " + testing::repeated("说", 300) + "…\n"));
  EXPECT_EQ(approval_card_text(false, "日报", "write_file", "  ", "ab-12"),
            "⏳ 定时任务「日报」需要工具授权\n\n工具: `write_file`\n说明: （无摘要 / no summary）\n授权 id: "
            "`ab-12`\n\n30 分钟内回复 `/approve ab-12` 批准，或 `/deny ab-12` 拒绝。\n`/pending` 查看本聊天全部待授权项。");
}

TEST(ApprovalCard, TheSourceIsThePolicysOrTheTelegramTarget) {
  tasks::AiTask task;
  EXPECT_EQ(approval_source_of(task), std::nullopt);
  task.notify = {tasks::NotifyChannel::Telegram};
  task.notify_target = " 42 ";
  EXPECT_EQ(approval_source_of(task), "telegram:42");
  task.run_policy.approval_source = " discord:7 ";
  EXPECT_EQ(approval_source_of(task), "discord:7");
}

TEST(ApprovalCard, ThePolicyHintNamesModeAndAllowList) {
  tasks::TaskRunPolicy policy;
  EXPECT_THAT(task_policy_hint(policy, false),
              StartsWith("当前任务策略：auto_approve=ReadOnly · allow_all_tools=false · allowlist=（空）。"));
  policy.auto_approve = tasks::TaskAutoApproveMode::Configured;
  policy.tool_allowlist = {"read_file", "web_fetch"};
  EXPECT_THAT(task_policy_hint(policy, true),
              StartsWith("Task policy: auto_approve=Configured · allow_all_tools=false · allowlist=read_file, "
                         "web_fetch. "));
}

}  // namespace
}  // namespace zelt::scheduled_task
