#include "ai/slash/plan_review.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/slash/pair_command.hpp"
#include "ai/slash/slash_executor.hpp"

namespace zelt::slash {
namespace {

TEST(PlanApprovalPhrase, Classifier) {
  const struct {
    const char* reply;
    std::optional<PlanAction> action;
  } cases[] = {
      {"OK", PlanAction::Approve},
      {"Go ahead", PlanAction::Approve},
      {"  批准 ", PlanAction::Approve},
      {"LGTM", PlanAction::Approve},
      {"按计划执行", PlanAction::Approve},
      {"拒绝", PlanAction::Reject},
      {"Reject Plan", PlanAction::Reject},
      {"ok!", std::nullopt},
      {"可以吗？", std::nullopt},
      {"", std::nullopt},
      {"批准一二三四五六七八九十一二三四五六七八九十一二三", std::nullopt},  // 25 characters
      {"批准这个计划吧", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(is_plan_approval_phrase(c.reply), c.action);
  }
}

tasks::ExecutionPlan two_steps() {
  tasks::ExecutionPlan plan;
  plan.steps.resize(2);
  plan.steps[0].step_id = 1;
  plan.steps[0].description = "读代码";
  plan.steps[1].step_id = 2;
  plan.steps[1].description = "改测试";
  return plan;
}

TEST(PlanReview, ShowOnlyWhileAPlanWaitsForReview) {
  session::Session session;
  session.execution_plan = two_steps();
  EXPECT_EQ(plan_review_text(session, PlanAction::Show), "当前无待审查计划。");
  session.plan_pending = true;
  EXPECT_EQ(run_slash_command(session, cmd::Plan{PlanAction::Show}, std::nullopt),
            "📋 执行计划（待审查）：\n1. 读代码\n2. 改测试\n批准：/plan approve · 或回复「批准」「同意」「按计划执行」\n"
            "拒绝：/plan reject · 或「拒绝」「不批准」");
  session.execution_plan.reset();
  EXPECT_EQ(plan_review_text(session, PlanAction::Show),
            "📋 执行计划（待审查）：\n批准：/plan approve · 或回复「批准」「同意」「按计划执行」\n拒绝：/plan reject · 或「拒绝」「不批准」");
}

TEST(PlanReview, ApproveAndRejectAnswerTheSessionsTexts) {
  for (const PlanAction action : {PlanAction::Approve, PlanAction::Reject}) {
    session::Session session;
    session.execution_plan = two_steps();
    session.plan_pending = true;
    session::Session copy;
    copy.execution_plan = two_steps();
    copy.plan_pending = true;
    auto& services = session::services_of(copy);
    const std::string expected =
        action == PlanAction::Approve ? services.approve_plan_execution(copy) : services.reject_plan_execution(copy);
    EXPECT_EQ(plan_review_text(session, action), expected);
    EXPECT_FALSE(session.plan_pending);
  }
}

// A pairing store in memory, as the chat channels would keep it.
class MemoryPairings : public SlashServices {
 public:
  std::vector<std::string> pending{"telegram:7", "telegram:8", "discord:9"};
  std::vector<std::string> approved{"telegram:1", "telegram:5"};
  PairingStatus pairing_status() override { return {pending, approved}; }
  bool approve_pairing(std::string_view user) override {
    if (!take(pending, user)) return false;
    approved.emplace_back(user);
    return true;
  }
  bool reject_pairing(std::string_view user) override { return take(pending, user); }
  bool revoke_pairing(std::string_view user) override { return take(approved, user); }
  std::optional<std::size_t> approve_all_pairings() override {
    if (pending.empty()) return std::nullopt;
    const std::size_t n = pending.size();
    approved.insert(approved.end(), pending.begin(), pending.end());
    pending.clear();
    return n;
  }

 private:
  static bool take(std::vector<std::string>& list, std::string_view user) {
    const auto it = std::find(list.begin(), list.end(), user);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  }
};

TEST(PairCommand, TokensPositionsAndIds) {
  const struct {
    PairCommand command;
    std::string reply;
    std::vector<std::string> pending_after;
  } cases[] = {
      {PairList{}, "待批准：\n1. telegram:7\n2. telegram:8\n3. discord:9\n批准：/pair 1  或 /pair all",
       {"telegram:7", "telegram:8", "discord:9"}},
      {PairApprove{"all 3"}, "✅ 已全部批准 3 个配对", {}},
      {PairApprove{"ALL"}, "✅ 已全部批准 3 个配对", {}},
      {PairApprove{"+2 0 4"}, "✅ 已批准：\ntelegram:8\n⚠️ 无法批准：\n0\n4", {"telegram:7", "discord:9"}},
      {PairApprove{" 7 "}, "✅ 已批准：\ntelegram:7", {"telegram:8", "discord:9"}},
      {PairApprove{""}, "⚠️ 用法：/pair <id|序号|all>", {"telegram:7", "telegram:8", "discord:9"}},
      {PairReject{"3 nobody"}, "✅ 已拒绝：\ndiscord:9\n⚠️ 无法拒绝：\nnobody", {"telegram:7", "telegram:8"}},
      {PairReject{"zzz"}, "⚠️ 无法拒绝：\nzzz", {"telegram:7", "telegram:8", "discord:9"}},
      {PairRevoke{"1"}, "✅ 已撤销：\ntelegram:1", {"telegram:7", "telegram:8", "discord:9"}},
      {PairRevoke{""}, "⚠️ 用法：/pair revoke <id>", {"telegram:7", "telegram:8", "discord:9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    MemoryPairings store;
    EXPECT_EQ(run_pair_command(c.command, store), c.reply);
    EXPECT_EQ(store.pending, c.pending_after);
  }
  // Revoking by position never picks the first approved user: "1" is the id telegram:1.
  MemoryPairings store;
  store.approved = {"telegram:5", "telegram:1"};
  EXPECT_EQ(run_pair_command(PairRevoke{"1"}, store), "✅ 已撤销：\ntelegram:1");
  EXPECT_EQ(store.approved, std::vector<std::string>{"telegram:5"});
}

TEST(PairCommand, TheBuiltInStoreHasNothing) {
  EXPECT_EQ(run_pair_command(PairList{}), "暂无待批准会话。");
  EXPECT_EQ(run_pair_command(PairApprove{"all"}), "⚠️ 暂无待批准配对");
  EXPECT_EQ(run_pair_command(PairApprove{"1"}), "⚠️ 无法批准：\n1");
  EXPECT_EQ(run_pair_command(PairRevoke{"  "}), "⚠️ 用法：/pair revoke <id>");
}

}  // namespace
}  // namespace zelt::slash
