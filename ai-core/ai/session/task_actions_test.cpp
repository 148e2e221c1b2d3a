#include "ai/session/task_actions.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/session/delegation/authorization.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_exec/post_batch.hpp"
#include "ai/tasks/task_board_ops.hpp"

namespace zelt::session {
namespace {

// Counts the context resets that remove the board's tasks.
class CountingServices : public SessionServices {
 public:
  int removals = 0;
  std::vector<std::string> asked;
  void remove_board_tasks(Session& session, std::string_view id) override {
    ++removals;
    SessionServices::remove_board_tasks(session, id);
  }
  void persist_conversation(Session&) override {}
  std::optional<std::string> request_delegation_authorization(Session&, std::string_view reason) override {
    asked.emplace_back(reason);
    return std::nullopt;
  }
};

class TaskActions : public ::testing::Test {
 protected:
  TaskActions() {
    session.services = services;
    session.conversation_id = "conv";
    session.config.prompt_language = config::PromptLanguage::Zh;
  }
  TaskActionAnswer act(std::string_view action, std::string_view id = "", std::string_view title = "",
                       std::string_view parent = "", std::string_view detail = "", std::string_view agent = "") {
    return apply_task_action(session, {action, id, title, parent, detail, agent});
  }
  void user_says(std::string text) {
    session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::User, std::move(text)));
  }
  tasks::TaskItem task(std::string_view id) const {
    auto board = tasks::snapshot_task_board(session.task_board);
    for (const auto& t : board) {
      if (t.id == id) return t;
      for (const auto& c : t.children)
        if (c.id == id) return c;
    }
    return {};
  }

  std::shared_ptr<CountingServices> services = std::make_shared<CountingServices>();
  Session session;
};

TEST(ClearRequest, OnlyAPhraseAtTheStartOfTheMessageCounts) {
  const struct {
    const char* text;
    bool clear;
  } cases[] = {{"Clear Task，继续", true},   {"  清空任务  ", true},     {"reset context: now", true},
               {"CLEAR WORKFLOW", true},    {"请帮我清空任务", false}, {"clear tasks", false},
               {"重置对话,然后", true},      {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(asks_to_clear_board(c.text), c.clear);
  }
}

TEST_F(TaskActions, StatusActionsAndTheirNotices) {
  EXPECT_FALSE(act("begin", "t1", "重构").notice);
  EXPECT_EQ(task("t1").conversation_id, std::optional<std::string>("conv"));
  EXPECT_TRUE(tasks::board_is_active(session.task_board));
  act("start", "t1");
  EXPECT_EQ(task("t1").status, tasks::TaskStatus(tasks::task_status::InProgress{}));
  act("done", "t1", "", "", "完成了");
  EXPECT_EQ(task("t1").detail, "完成了");
  EXPECT_EQ(act("fail", "t1", "重构", "", "坏了").notice, std::optional<std::string>("❌ 任务失败: 重构"));
  EXPECT_EQ(task("t1").status, tasks::TaskStatus(tasks::task_status::Failed{"坏了"}));
  EXPECT_EQ(act("block", "t1", "等审批").notice, std::optional<std::string>("🚫 任务阻塞: 等审批"));
  EXPECT_EQ(task("t1").status, tasks::TaskStatus(tasks::task_status::Blocked{"等审批"})) << "the title as reason";
  act("block", "t1");
  EXPECT_EQ(task("t1").status, tasks::TaskStatus(tasks::task_status::Blocked{"等待依赖或人工处理"}));
  act("obsolete", "t1");
  EXPECT_EQ(task("t1").status, tasks::TaskStatus(tasks::task_status::Obsolete{}));
  const auto unknown = act("create", "t2", "新任务");
  EXPECT_FALSE(unknown.notice);
  EXPECT_FALSE(unknown.override_result);
  EXPECT_TRUE(task("t2").id.empty()) << "an unknown action changes nothing";
}

TEST_F(TaskActions, SubtasksAndDelegationsWithoutDelegationInThisBuild) {
  tasks::add_board_task(session.task_board, "chat_turn", "对话回合", "conv");
  EXPECT_FALSE(act("subtask", "s1", "读文件").notice) << "no agent: only the child";
  EXPECT_EQ(task("s1").status, tasks::TaskStatus(tasks::task_status::InProgress{}));

  const auto missing_parent = act("subtask", "s2", "写测试", "nope", "", "coder");
  EXPECT_TRUE(task("s2").id.empty());
  EXPECT_EQ(missing_parent.notice, std::optional<std::string>("📣 子任务已挂 coder，委派在此构建中不可用: 写测试"));
  EXPECT_EQ(services->asked, std::vector<std::string>{"子任务「写测试」标记委派给 coder"});

  const auto delegated = act("delegate", "d1", "改代码", "ignored-parent", "", "coder");
  EXPECT_EQ(task("d1").assigned_to, std::optional<std::string>("coder")) << "under chat_turn, the parent ignored";
  EXPECT_EQ(delegated.notice, std::optional<std::string>("📣 委派待授权: 改代码\n委派在此构建中不可用"));
  EXPECT_EQ(services->asked.back(), "任务「改代码」建议委派给 coder");
}

// The built-in services answer through the session's consent: the first agent-bound task asks
// the user once, later ones wait on that request, and an allowed consent asks nothing.
TEST(TaskActionsConsent, BuiltInServicesAskTheSessionsConsent) {
  class Quiet final : public SessionServices {
   public:
    void persist_conversation(Session&) override {}
  };
  Session session;
  session.services = std::make_shared<Quiet>();
  session.conversation_id = "conv";
  tasks::add_board_task(session.task_board, "chat_turn", "对话回合", "conv");
  const auto act = [&](std::string_view action, std::string_view id, std::string_view title) {
    return apply_task_action(session, {action, id, title, "", "", "coder"});
  };

  EXPECT_EQ(act("subtask", "s1", "写测试").notice,
            std::optional<std::string>("📣 子任务已挂 coder，等待委派授权: 写测试"));
  EXPECT_EQ(session.delegation_auth.state, delegation::DelegationAuthState::Pending);
  ASSERT_EQ(session.ui_messages().size(), 1u);
  EXPECT_EQ(session.ui_messages()[0].text, delegation::delegation_request_text("子任务「写测试」标记委派给 coder"));

  EXPECT_EQ(act("delegate", "d1", "改代码").notice,
            std::optional<std::string>(fmt::format("📣 委派待授权: 改代码\n{}", delegation::kDelegationPendingReply)));
  EXPECT_EQ(session.ui_messages().size(), 1u) << "a pending request is not asked again";

  delegation::allow_delegation(session, "test");
  EXPECT_FALSE(act("subtask", "s2", "读文件").notice);
  EXPECT_EQ(session.ui_messages().size(), 1u);
}

TEST_F(TaskActions, ClearNeedsTheUsersNewestMessageToAskForIt) {
  act("begin", "t1", "任务");
  const std::string refusal =
      "拒绝 action=clear：仅当用户明确要求「清空任务面板/重置上下文」时才可使用。请改用 clear_completed "
      "清理已完成项，或使用 obsolete 标记过时任务；勿反复调用 clear。";
  EXPECT_EQ(act("clear").override_result, std::optional<std::string>(refusal)) << "no user message";
  user_says("清空任务");
  user_says("今天天气怎么样");
  EXPECT_EQ(act("clear").override_result, std::optional<std::string>(refusal)) << "a later message does not ask";
  user_says("请帮我清空任务");
  EXPECT_EQ(act("clear").override_result, std::optional<std::string>(refusal));
  EXPECT_EQ(services->removals, 0);

  user_says("Clear Task，继续");
  session.tool_batch_depth = 1;
  EXPECT_FALSE(act("clear").override_result);
  EXPECT_EQ(services->removals, 0) << "deferred while the batch is open";
  EXPECT_TRUE(session.post_batch.task_context_reset);
  session.tool_batch_depth = 0;
  resume_after_permission_grant(session);
  EXPECT_EQ(services->removals, 1) << "the deferred reset runs once the batch has closed";
  EXPECT_FALSE(session.post_batch.task_context_reset);

  act("begin", "t2", "任务");
  session.execution_plan = tasks::new_execution_plan({}, 1);
  session.task_contract = tasks::TaskContract{};
  act("clear");
  EXPECT_EQ(services->removals, 2);
  EXPECT_FALSE(session.task_contract);
  EXPECT_FALSE(session.execution_plan);
  EXPECT_TRUE(tasks::snapshot_task_board(session.task_board).empty());
}

}  // namespace
}  // namespace zelt::session
