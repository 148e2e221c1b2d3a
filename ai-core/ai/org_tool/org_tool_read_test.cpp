#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_memory_store.hpp"
#include "ai/org_tool/org_tool_testing.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/permissions/approval_ticket.hpp"

namespace zelt::agent_org {
namespace {

using nlohmann::json;

class OrgToolRead : public testing::OrgToolProject {
 protected:
  // Work item `id` with `status`, stored directly; `stamp` orders the listing (newest first).
  void store_item(const std::string& id, const std::string& status, int stamp) const {
    WorkItem item;
    item.id = id;
    item.title = "Title " + id;
    item.role = "builder";
    item.status = status;
    item.created_at = item.updated_at = fmt::format("2026-01-01 00:00:{:02}", stamp);
    item.brief_path = "briefs/" + id + ".md";
    ASSERT_TRUE(save_work_item(root(), "software-factory", item));
  }
};

TEST_F(OrgToolRead, NoActionGivesTheStatusWithTheBindingLine) {
  init_factory();
  const std::string status = read(json::object());
  EXPECT_TRUE(status.starts_with("会话绑定: 无\n团队: software-factory (开发) · coordinator=firstmate · "
                                 "workspace=.zelt-agent/org/software-factory\n角色: firstmate(Firstmate→agent=firstmate)、"))
      << status;
  EXPECT_NE(status.find("\n工作项: 0 个（未关闭 0）"), std::string::npos);
  session_org = "gone";
  EXPECT_TRUE(read({{"action", "list"}}).starts_with("会话绑定: gone（当前项目不可用，按未绑定处理）\n团队: "));
  session_org = " software-factory ";
  EXPECT_TRUE(read({{"action", "status"}}).starts_with("会话绑定: software-factory\n团队: "));
}

TEST_F(OrgToolRead, UnknownActionsAreAnsweredAfterTheOrganisationIsResolved) {
  EXPECT_EQ(read({{"action", "frobnicate"}}), "error:没有找到 org；请先 agent_org(action=init)");
  init_factory();
  EXPECT_TRUE(read({{"action", "frobnicate"}}).starts_with("error:agent_org 未知读 action: frobnicate（可用 status / list"));
  // A writing action that reaches the plain road is not run there.
  EXPECT_TRUE(read({{"action", "brief"}}).starts_with("error:agent_org 未知读 action: brief"));
  EXPECT_TRUE(items().empty());
}

TEST_F(OrgToolRead, StatusShowsTenItemsCountsAllAndNamesEveryVeto) {
  init_factory();
  // Listed newest first: i11 and i12 (the oldest) are the last two, not shown.
  const char* statuses[] = {"planned", "blocked", "review", "cancelled", "done", "failed",
                            "running", "planned", "planned", "planned", "vetoed", "planned"};
  for (int i = 0; i < 12; ++i) store_item(fmt::format("i{:02}", i + 1), statuses[i], 59 - i);
  const std::string status = read({{"action", "status"}});
  EXPECT_NE(status.find("\n工作项: 12 个（未关闭 9）"), std::string::npos) << status;
  EXPECT_NE(status.find("\n- i10 [planned] Title i10 · role=builder · brief=briefs/i10.md"), std::string::npos);
  EXPECT_EQ(status.find("\n- i11 "), std::string::npos);
  EXPECT_TRUE(status.ends_with("\n⚠️ VETO：i11 必须修改方案并 agent_org(action=resolve_veto) 后才能重新进入 done。")) << status;
}

TEST_F(OrgToolRead, MemoryShowsFiftyRecordsAndCountsTheRest) {
  init_factory();
  EXPECT_EQ(read({{"action", "memory"}}), "org `software-factory` 还没有共享记忆。");
  for (int i = 0; i < 51; ++i)
    ASSERT_TRUE(add_org_memory(root(), "software-factory", {.scope = "org", .role = "firstmate", .text = fmt::format("fact {}", i)}));
  const std::string listed = read({{"action", "memory"}});
  EXPECT_TRUE(listed.starts_with("org `software-factory` 共享记忆 51 条（含撤回/被替代）：\n\n[")) << listed.substr(0, 200);
  EXPECT_TRUE(listed.ends_with("\n\n… 另有 1 条未展示"));
  EXPECT_NE(listed.find("fact 49"), std::string::npos);
  EXPECT_EQ(listed.find("fact 50"), std::string::npos);
  EXPECT_EQ(read({{"action", "recall"}, {"query", "nothing-like-this"}}), "没有匹配的 org 记忆。");
}

TEST_F(OrgToolRead, TicketListKeepsItsLimitBetweenOneAndTwoHundred) {
  init_factory();
  EXPECT_EQ(read({{"action", "ticket_list"}}), "没有匹配的票据。");
  for (int i = 0; i < 201; ++i)
    ASSERT_TRUE(permissions::issue_approval_ticket(
        root(), {.org_id = "software-factory", .action = "merge_apply", .target = fmt::format("t{}", i),
                 .arguments = json::object(), .preview = std::string(400, 'p')}));
  auto count = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("[pending]"); at != std::string::npos; at = text.find("[pending]", at + 1)) ++n;
    return n;
  };
  const std::string one = read({{"action", "ticket_list"}, {"top_k", 0}});
  EXPECT_EQ(count(one), 1u);
  EXPECT_TRUE(one.ends_with("\n" + std::string(300, 'p'))) << "the preview is cut at 300 characters";
  EXPECT_EQ(count(read({{"action", "ticket_list"}, {"top_k", 500}})), 200u);
  EXPECT_EQ(read({{"action", "ticket_list"}, {"ticket_status", "rejected"}}), "没有匹配的票据。");
}

TEST_F(OrgToolRead, MergeListOrgsAndBudget) {
  init_factory();
  EXPECT_EQ(read({{"action", "merge_list"}}), "`software-factory` 不是 program，没有合并队列");
  const std::string one = read({{"action", "orgs"}});
  EXPECT_TRUE(one.starts_with("当前项目 Agent Org（1 个，互相隔离）：")) << one;
  EXPECT_EQ(one.find("提示"), std::string::npos);
  EXPECT_EQ(read({{"action", "budget"}}),
            "org `software-factory` 预算：tokens=0/∞ · cost=$0.0000/∞ · enforce=false · exceeded=false");
  ASSERT_TRUE(write({{"action", "init"}, {"template", "research-desk"}}).starts_with("✅"));
  EXPECT_TRUE(read({{"action", "orgs"}})
                  .ends_with("\n提示：当前会话未绑定 org；多 org 项目请先 /org <id>（用量/预算按绑定归属）。"));
  session_org = "research-desk";
  EXPECT_EQ(read({{"action", "orgs"}}).find("提示"), std::string::npos);
}

}  // namespace
}  // namespace zelt::agent_org
