#include "ai/session/plan_actions.hpp"

#include <functional>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/conversation/turn_journal.hpp"
#include "ai/session/remote_progress.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_trace.hpp"
#include "ai/session/turn_tracking.hpp"
#include "base/file_bytes.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "ai/tasks/task_board_ops.hpp"

namespace zelt::session {
namespace {

// Background delegations as the delegation code would report them; nothing else is changed.
class DelegatingServices : public SessionServices {
 public:
  std::vector<tasks::BoundDelegation> delegations;
  int syncs = 0;
  std::vector<tasks::BoundDelegation> background_delegations(const Session&) override { return delegations; }
  void sync_workflow_state(Session&) override { ++syncs; }
};

class PlanActions : public ::testing::Test {
 protected:
  PlanActions() {
    session.services = services;
    session.conversation_id = "conv-plan";
    session.turn_id = "turn-1";
    std::filesystem::remove_all(conversation::journal_dir());
  }

  std::string act(std::string_view payload) { return apply_plan_action(session, payload); }

  // The lines sent to the chat of a remote turn, as the session's remote sink reaches it.
  void attach_chat() {
    session.remote_source_present = true;
    session.remote_sink = [this](std::string_view text, std::string_view label) {
      chat_lines.push_back(std::string(text));
      EXPECT_EQ(label, "progress");
    };
  }

  static std::vector<std::string> journal_statuses() {
    std::vector<std::string> out;
    for (const auto& e : conversation::read_conversation_journal("conv-plan"))
      if (e.kind == conversation::JournalKind::PlanStep) out.push_back(e.status.value_or("?"));
    return out;
  }

  std::shared_ptr<DelegatingServices> services = std::make_shared<DelegatingServices>();
  Session session;
  std::vector<std::string> chat_lines;
};

constexpr std::string_view kTwoSteps =
    R"([{"description":"读代码","expected_tool":"read_file","work_item_id":"w1"},{"title":"改代码"}])";

TEST(PlanPayload, ReadsTheStepIdAndTheForceLine) {
  const struct {
    const char* payload;
    std::string step_line;
    std::optional<std::uint64_t> step_id;
    std::string detail;
    bool force;
  } cases[] = {
      {"start\n+7\n", "+7", 7, "", false},
      {"start\n-7\n", "-7", std::nullopt, "", false},
      {"start\n7a\n", "7a", std::nullopt, "", false},
      {"start\n\n", "", std::nullopt, "", false},
      {"start\n+\n", "+", std::nullopt, "", false},
      {"start\n99999999999999999999\n", "99999999999999999999", std::nullopt, "", false},
      {"complete\n3\n第一行\n第二行\n\n", "3", 3, "第一行\n第二行", false},
      {"revise\n\n[1]\nforce=true\n", "", std::nullopt, "[1]", true},
      {"revise\n\nforce=true", "", std::nullopt, "", true},
      {"revise\n\nxforce=true", "", std::nullopt, "xforce=true", false},
      {"clear", "", std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto p = read_plan_payload(c.payload);
    EXPECT_EQ(p.step_line, c.step_line);
    EXPECT_EQ(p.step_id, c.step_id);
    EXPECT_EQ(p.detail, c.detail);
    EXPECT_EQ(p.force, c.force);
  }
}

TEST_F(PlanActions, EmptyPlansAreRefusedWithTheFixedTexts) {
  const auto create_refusal = act("create\n\n{\"description\":\"not an array\"}\n");
  EXPECT_EQ(create_refusal.size(), 537u);
  EXPECT_TRUE(create_refusal.starts_with("❌ 执行计划为空，未创建：`detail` 需要 JSON 步骤数组"));
  EXPECT_NE(create_refusal.find("并带上步骤。" + std::string(28, ' ') + "**如果是因为目标本身没说清**"), std::string::npos);
  EXPECT_EQ(act("create\n\n[{\"description\":\"  \"},{\"note\":\"x\"}]\n"), create_refusal);
  const auto revise_refusal = act("revise\n\n\n");
  EXPECT_EQ(revise_refusal.size(), 211u);
  EXPECT_TRUE(revise_refusal.starts_with("❌ 修订后的计划为空，未应用"));
  EXPECT_FALSE(session.execution_plan);
  EXPECT_EQ(journal_statuses(), (std::vector<std::string>{"rejected", "rejected", "rejected"}));
  const auto entries = conversation::read_conversation_journal("conv-plan");
  EXPECT_EQ(entries[0].action, std::optional<std::string>("create"));
  EXPECT_TRUE(entries[0].error && entries[0].error->starts_with("❌ 执行计划为空"));
}

TEST_F(PlanActions, CreateReviseAndTheStepActions) {
  session.config.task.require_plan_approval = true;
  session.current_user_text = "把模块重构一下";
  session.plan_carried_over = true;
  EXPECT_EQ(act(fmt::format("create\n\n{}\n", kTwoSteps)), "📋 执行计划已创建（2 步）");
  ASSERT_TRUE(session.execution_plan);
  EXPECT_EQ(session.execution_plan->total, 2u);
  EXPECT_EQ(session.execution_plan->steps[1].description, "改代码");
  EXPECT_TRUE(session.plan_pending);
  EXPECT_FALSE(session.plan_approved);
  EXPECT_FALSE(session.plan_carried_over);
  ASSERT_TRUE(session.task_contract);
  EXPECT_EQ(session.task_contract->goal, "把模块重构一下");
  EXPECT_EQ(session.task_contract->acceptance.size(), 2u);
  EXPECT_EQ(session.task_contract->source, "plan");

  const struct {
    const char* payload;
    const char* reply;
    tasks::StepStatus status;  // of step 1 afterwards
  } steps[] = {
      {"start\n1\n", "▶ 步骤 1 已开始", tasks::step_status::InProgress{}},
      {"start\n\n", "▶ 步骤  已开始", tasks::step_status::InProgress{}},
      {"fail\n+1\n编译失败", "❌ 步骤 +1 失败: 编译失败", tasks::step_status::Failed{"编译失败"}},
      {"skip\n1\n", "⏭ 步骤 1 已跳过", tasks::step_status::Skipped{}},
      {"complete\n1\n测试通过", "✅ 步骤 1 已完成", tasks::step_status::Completed{}},
      {"clear \n\n", "未知计划动作: clear ", tasks::step_status::Completed{}},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(act(c.payload), c.reply);
    EXPECT_EQ(session.execution_plan->steps[0].status, c.status);
  }
  EXPECT_EQ(session.execution_plan->steps[0].note, std::optional<std::string>("测试通过"));
  EXPECT_EQ(tasks::step_evidence(*session.execution_plan, 1).at(0).kind, "manual");

  EXPECT_EQ(act("revise\n\n[{\"description\":\"a\",\"work_item_id\":\"w1\"},{\"description\":\"b\"}]"),
            "📋 执行计划已修订（v2 · 2 步）");
  EXPECT_EQ(session.task_contract->goal, "把模块重构一下") << "the old contract's goal";
  ASSERT_FALSE(session.conversation.decision_log.empty());
  EXPECT_EQ(session.conversation.decision_log.back().text, "执行计划修订 v2（2 步）");

  EXPECT_EQ(act("clear\n\n"), "🗑 执行计划已清除");
  EXPECT_FALSE(session.execution_plan);
  EXPECT_FALSE(session.task_contract);
  EXPECT_FALSE(session.plan_pending);
  EXPECT_EQ(act("complete\n3\n"), "✅ 步骤 3 已完成") << "without a plan";
  EXPECT_EQ(journal_statuses(), (std::vector<std::string>{"created", "in_progress", "in_progress", "failed", "skipped",
                                                          "completed", "revised", "cleared", "completed"}));
  EXPECT_GE(services->syncs, 3);
}

TEST_F(PlanActions, CompletingAtLevelHighNeedsEvidence) {
  session.config.task.completion_criteria.level = config::DodLevel::High;
  act(fmt::format("create\n\n{}", kTwoSteps));
  const auto refusal = act("complete\n1\n");
  EXPECT_TRUE(refusal.starts_with("❌ 步骤 1 未记录验证证据，不能标完成。请先在 detail 传入 {\"evidence\":{\"kind\":\"command\""))
      << refusal;
  EXPECT_EQ(session.execution_plan->steps[0].status, tasks::StepStatus(tasks::step_status::Pending{}));
  EXPECT_EQ(act("complete\n1\n{\"evidence\":{\"kind\":\"command\",\"summary\":\"全部通过\",\"command\":\"make test\","
                "\"exit_code\":0}}"),
            "✅ 步骤 1 已完成");
  EXPECT_EQ(session.execution_plan->steps[0].note, std::optional<std::string>("全部通过"));
  EXPECT_EQ(act("complete\n2\n  手动核对过输出  "), "✅ 步骤 2 已完成") << "plain text is manual evidence";
  const auto manual = tasks::step_evidence(*session.execution_plan, 2);
  ASSERT_EQ(manual.size(), 1u);
  EXPECT_EQ(manual[0].kind, "manual");
  EXPECT_EQ(manual[0].summary, "手动核对过输出");
  EXPECT_EQ(session.execution_plan->steps[1].note, std::optional<std::string>("手动核对过输出"));
  EXPECT_EQ(journal_statuses(), (std::vector<std::string>{"created", "rejected", "completed", "completed"}));
}

TEST_F(PlanActions, ANewPlanAwaitsApprovalWhenTheSettingsOrPlanModeAskForIt) {
  const struct {
    const char* name;
    bool require_approval;
    config::PlanMode mode;
    bool session_plan_mode;
    bool unattended;
    bool awaits;
  } cases[] = {
      {"no approval asked", false, config::PlanMode::Auto, false, false, false},
      {"require_plan_approval", true, config::PlanMode::Auto, false, false, true},
      {"explore", false, config::PlanMode::Explore, false, false, true},
      {"Plan Mode of the session", false, config::PlanMode::Execute, true, false, true},
      {"Plan Mode in an unattended run", false, config::PlanMode::Auto, true, true, false},
      {"explore in an unattended run", false, config::PlanMode::Explore, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.config.task.require_plan_approval = c.require_approval;
    session.config.task.plan_mode = c.mode;
    session.plan_mode = c.session_plan_mode;
    session.scheduled_context = c.unattended ? std::optional(nlohmann::json::object()) : std::nullopt;
    session.plan_pending = false;
    session.plan_approved = true;
    EXPECT_EQ(act(fmt::format("create\n\n{}", kTwoSteps)), "📋 执行计划已创建（2 步）");
    EXPECT_EQ(session.plan_pending, c.awaits);
    EXPECT_EQ(session.plan_approved, !c.awaits) << "left as it was unless the plan awaits approval";
  }
}

TEST_F(PlanActions, StepProgressAndTheNewPlanGoToTheTurnsChat) {
  session.config.prompt_language = config::PromptLanguage::Zh;
  attach_chat();
  act(fmt::format("create\n\n{}", kTwoSteps));
  EXPECT_EQ(chat_lines, std::vector<std::string>{"执行计划\n计划 0/2 已完成\n⏸ 读代码 → read_file\n⏸ 改代码"});
  chat_lines.clear();
  const struct {
    std::string payload;
    std::string sent;  // empty: nothing sent
  } steps[] = {
      {"start\n1\n", "📋 步骤 1/2 开始：读代码"},
      {"fail\n+2\n编译失败", "📋 步骤 2/2 失败：改代码"},
      {"skip\n2\n", "📋 步骤 2/2 已跳过：改代码"},
      {"complete\n1\n读完了", "📋 步骤 1/2 完成（1/2）：读代码"},
      {"start\n9\n", ""},
      {"fail\n\n", ""},
      {fmt::format("revise\n\n{}", kTwoSteps), ""},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.payload);
    act(c.payload);
    EXPECT_EQ(chat_lines, c.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sent});
    chat_lines.clear();
  }

  act("fail\n1\n坏了");
  EXPECT_EQ(render_plan_for_channels(session), "计划 0/2 已完成，1 失败\n❌ 读代码: 坏了\n⏸ 改代码");
  session.config.prompt_language = config::PromptLanguage::En;
  push_plan_to_channels(session, "  计划  ");
  EXPECT_EQ(chat_lines.back(), "Execution plan\n计划");
  chat_lines.clear();
  act("clear\n\n");
  EXPECT_EQ(render_plan_for_channels(session), "");
}

TEST_F(PlanActions, TheChatsPlanMarksEveryStepStatus) {
  tasks::ExecutionPlan plan;
  const std::vector<std::pair<tasks::StepStatus, std::optional<std::string>>> steps = {
      {tasks::step_status::Pending{}, "read_file"},
      {tasks::step_status::InProgress{}, std::nullopt},
      {tasks::step_status::Completed{}, std::nullopt},
      {tasks::step_status::Skipped{}, std::nullopt},
      {tasks::step_status::Failed{"坏了"}, "write_file"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    tasks::PlanStep step;
    step.step_id = i + 1;
    step.description = fmt::format("s{}", i + 1);
    step.status = steps[i].first;
    step.expected_tool = steps[i].second;
    plan.steps.push_back(std::move(step));
  }
  session.execution_plan = plan;
  const std::string rendered = render_plan_for_channels(session);
  const auto lines_start = rendered.find('\n');
  ASSERT_NE(lines_start, std::string::npos);
  EXPECT_EQ(rendered.substr(0, lines_start), tasks::format_plan_progress(plan));
  EXPECT_EQ(rendered.substr(lines_start + 1), "⏸ s1 → read_file\n🔄 s2\n✅ s3\n⏭ s4\n❌ s5: 坏了");
}

TEST_F(PlanActions, NothingGoesToAChatThatIsNotThereOrInAnUnattendedRun) {
  const struct {
    const char* name;
    bool remote_source;
    bool sink;
    bool unattended;
  } cases[] = {
      {"a local turn", false, true, false},
      {"no channel runs (no sink)", true, false, false},
      {"an unattended run", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chat_lines.clear();
    attach_chat();
    session.remote_source_present = c.remote_source;
    if (!c.sink) session.remote_sink = nullptr;
    session.scheduled_context = c.unattended ? std::optional(nlohmann::json::object()) : std::nullopt;
    EXPECT_EQ(act(fmt::format("create\n\n{}", kTwoSteps)), "📋 执行计划已创建（2 步）");
    if (c.unattended) {
      EXPECT_TRUE(chat_lines.empty()) << "no plan push";
      act("start\n1\n");
      EXPECT_EQ(chat_lines, std::vector<std::string>{"📋 步骤 1/2 开始：读代码"}) << "step lines still go to the chat_lines";
    } else {
      act("start\n1\n");
      send_progress_note(session, "🔍", "检查");
      EXPECT_TRUE(chat_lines.empty());
    }
  }
}

TEST(RemoteProgress, NotesAreTrimmedCutAndNeverEmpty) {
  Session session;
  std::vector<std::string> chat_lines;
  session.remote_source_present = true;
  session.remote_sink = [&](std::string_view text, std::string_view) { chat_lines.emplace_back(text); };
  send_progress_note(session, "🔍", "   ");
  send_tool_progress(session, "\n");
  EXPECT_TRUE(chat_lines.empty());
  send_progress_note(session, "🤖", "  通过  ");
  EXPECT_EQ(chat_lines.back(), "🤖 通过");
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "字";
  send_tool_progress(session, long_text);
  EXPECT_EQ(chat_lines.back(), "📋 " + long_text.substr(0, (kProgressTextLimit - 2) * 3) + "…");
}

// Steps that all declare `src`: a README outside them is information only, a source file outside
// them a warning.
constexpr std::string_view kScopedSteps =
    R"([{"description":"改 src","paths":["src"]},{"description":"收尾","paths":["src"]}])";

TEST_F(PlanActions, TheMilestoneReportsWarningsAboutTheFilesWrittenSinceTheLastOne) {
  zelt::testing::ScopedTempDir root;
  session.config.project_root = root.path().string();
  attach_chat();
  act(fmt::format("create\n\n{}", kScopedSteps));
  chat_lines.clear();
  const auto ui_count = session.ui_messages().size();
  auto& written = session.turn_tracking.evidence.written_files;

  written = {"src/a.rs", "README.md"};
  act("complete\n1\n");
  EXPECT_EQ(session.turn_tracking.milestone_cursor, 2u) << "information moves the cursor";
  EXPECT_EQ(session.drift_guard, DriftGuardState{});
  EXPECT_EQ(session.ui_messages().size(), ui_count);
  EXPECT_EQ(chat_lines, std::vector<std::string>{"📋 步骤 1/2 完成（1/2）：改 src"});
  chat_lines.clear();

  written.push_back("lib/b.rs");
  EXPECT_EQ(act("complete\n2\n"), "✅ 步骤 2 已完成");
  const std::string headline = "🧭 Drift Guard：0 阻断 / 1 警告 / 0 提示（检查 1 个路径）";
  EXPECT_EQ(session.turn_tracking.milestone_cursor, 3u);
  EXPECT_TRUE(session.drift_guard.alert);
  EXPECT_EQ(session.drift_guard.last_summary, headline);
  ASSERT_EQ(session.ui_messages().size(), ui_count + 1);
  EXPECT_EQ(session.ui_messages().back().role, chat::UiRole::System);
  EXPECT_EQ(session.ui_messages().back().text,
            "🧭 Drift Guard（milestone）\n" + headline + "\n- ⚠️ `lib/b.rs`：未被任何计划步骤的 paths 覆盖（unplanned_path）");
  EXPECT_EQ(chat_lines, (std::vector<std::string>{"📋 步骤 2/2 完成（2/2）：收尾", "🧭 " + headline}));

  act("complete\n2\n");
  EXPECT_EQ(session.ui_messages().size(), ui_count + 1) << "nothing new written: no check";
  act("complete\n7\n");
  written.push_back("/etc/hosts");
  EXPECT_EQ(act("complete\n\n"), "✅ 步骤  已完成");
  EXPECT_EQ(session.turn_tracking.milestone_cursor, 4u) << "an unread step id still runs the milestone";
  EXPECT_EQ(session.drift_guard.last_summary, "🧭 Drift Guard：1 阻断 / 0 警告 / 0 提示（检查 0 个路径）");
  reset_turn_tracking(session);
  EXPECT_EQ(session.turn_tracking.milestone_cursor, 0u) << "a new user message starts a new list";
}

TEST_F(PlanActions, NoMilestoneWithoutAContractAWorkspaceAConversationOrInAnUnattendedRun) {
  zelt::testing::ScopedTempDir root;
  const struct {
    const char* name;
    std::function<void(Session&)> change;
  } cases[] = {
      {"no task contract", [](Session& s) { s.task_contract.reset(); }},
      {"no workspace folder", [&](Session& s) { s.config.project_root = (root / "missing").string(); }},
      {"no conversation", [](Session& s) { s.conversation_id.clear(); }},
      {"an unattended run", [](Session& s) { s.scheduled_context = nlohmann::json::object(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session = Session{};
    session.services = services;
    session.conversation_id = "conv-plan";
    session.turn_id = "turn-1";
    session.config.project_root = root.path().string();
    act(fmt::format("create\n\n{}", kScopedSteps));
    c.change(session);
    session.turn_tracking.evidence.written_files = {"lib/b.rs", "/etc/hosts"};
    EXPECT_EQ(act("complete\n1\n"), "✅ 步骤 1 已完成");
    EXPECT_EQ(session.turn_tracking.milestone_cursor, 0u);
    EXPECT_FALSE(session.drift_guard.alert);
  }
}

TEST_F(PlanActions, CompletingAStepCompletesItsBoardEntries) {
  tasks::add_board_task(session.task_board, "chat_turn", "对话回合", "conv-plan");
  tasks::sync_background_task_board(session.task_board, "chat_turn", "k", "读代码", std::nullopt);
  act(fmt::format("create\n\n{}", kTwoSteps));
  act("complete\n1\n已读");
  const auto board = tasks::snapshot_task_board(session.task_board);
  EXPECT_EQ(board[0].children[0].status, tasks::TaskStatus(tasks::task_status::Completed{}));
  EXPECT_EQ(board[0].children[0].detail, "已读");
}

TEST_F(PlanActions, DroppingAPausedDelegationsWorkItemIsAPlannerConflict) {
  act(fmt::format("create\n\n{}", kTwoSteps));
  services->delegations = {{"w1", "coder:call-1"}};
  const std::string revise = "revise\n\n[{\"description\":\"a\"},{\"description\":\"b\"}]";
  const std::string finding =
      "活跃/暂停委派 `coder:call-1` 仍绑定 work_item=`w1`，但当前计划步骤未再绑定该工作项；委派结局将无法自动推进计划步。";
  EXPECT_EQ(act(revise),
            "❌ 规划器冲突：活跃/暂停委派的 work_item 未再绑定，计划未应用。保留绑定后 revise，或传 force=true 强制覆盖。\n" +
                finding);
  EXPECT_EQ(session.execution_plan->version, 1u) << "the plan is unchanged";
  EXPECT_EQ(session.noted_facts, std::vector<std::string>{"规划器冲突：" + finding});

  EXPECT_EQ(act(revise + "\nforce=true"), "📋 执行计划已修订（v2 · 2 步）\n⚠ " + finding);
  EXPECT_EQ(session.execution_plan->steps[0].description, "a");
  EXPECT_EQ(session.noted_facts.size(), 1u) << "an equal fact is noted once";
}

TEST_F(PlanActions, OnlyACreateWritesOneTraceEvent) {
  std::filesystem::remove(session_trace_path());
  act(fmt::format("create\n\n{}", kTwoSteps));
  EXPECT_FALSE(std::filesystem::exists(session_trace_path())) << "no trace without session_trace";
  session.config.task.session_trace = true;
  act(fmt::format("create\n\n{}", kTwoSteps));
  act(fmt::format("revise\n\n{}", kTwoSteps));
  act("start\n1\n");
  const auto text = base::read_file_bytes(session_trace_path());
  ASSERT_TRUE(text && *text);
  std::vector<nlohmann::json> plan_lines;
  std::istringstream lines(**text);
  for (std::string line; std::getline(lines, line);) {
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_object() && value.value("event", "") == "plan") plan_lines.push_back(value);
  }
  ASSERT_EQ(plan_lines.size(), 1u);
  EXPECT_EQ(plan_lines[0]["detail"], (nlohmann::json{{"action", "create"}, {"steps", 2}}));
}

}  // namespace
}  // namespace zelt::session
