#include "ai/session/turn_loop.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation/turn_journal.hpp"
#include "ai/self_evolution/deviation_log.hpp"
#include "ai/session/auto_continue.hpp"
#include "ai/session/post_turn.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/turn_loop_testing.hpp"
#include "ai/tasks/task_board.hpp"
#include "base/channel.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/utf8.hpp"

namespace zelt::session {
namespace {

using http::testing::ScriptedHttpServer;
using testing::LoopServices;
using testing::loopback_config;
using testing::text_reply;
using testing::tool_reply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> status_lines(const std::vector<TurnEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (const auto* s = std::get_if<TurnEvent::Status>(&e.value)) out.push_back(s->text);
  return out;
}

std::vector<conversation::JournalKind> journal_kinds(std::string_view conversation_id) {
  std::vector<conversation::JournalKind> kinds;
  for (const auto& e : conversation::read_conversation_journal(conversation_id)) kinds.push_back(e.kind);
  return kinds;
}

class TurnLoopFixture : public ::testing::Test {
 protected:
  TurnLoopFixture() {
    session.config = loopback_config(server);
    session.config.prompt_language = config::PromptLanguage::Zh;
    session.services = services;
    session.conversation_id = "loop-" + std::to_string(++counter_);
    request.config = session.config;
  }
  TurnOutcome run(std::string text = "开始") {
    request.config = session.config;
    process_inbound_message(session, text, {}, 0);
    return drive_turn(session, request, "", std::nullopt, std::nullopt,
                      [this](const TurnEvent& e) { events.push_back(e); }, cancel, testing::direct_transport());
  }

  ScriptedHttpServer server;
  std::shared_ptr<LoopServices> services = std::make_shared<LoopServices>();
  Session session;
  TurnRequest request;
  std::vector<TurnEvent> events;
  base::CancelFlag cancel = base::make_cancel_flag();
  static inline int counter_ = 0;
};

TEST_F(TurnLoopFixture, ARepliesThatKeepAnnouncingTheNextStepMakeAtMostFourSteps) {
  for (int i = 0; i < 6; ++i) server.push(text_reply("我先看看代码"));
  auto reply = run();
  ASSERT_TRUE(reply);
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_THAT(status_lines(events), ElementsAre("🔁 自动续跑 (1/3)…", "🔁 自动续跑 (2/3)…", "🔁 自动续跑 (3/3)…"));
  // Each continuation went to the model as the next user message.
  EXPECT_THAT(server.requests().back().body, HasSubstr("继续执行未完成的任务"));
  EXPECT_EQ(services->guards_taken, 1);
  EXPECT_EQ(services->guards_released, 1);
  EXPECT_THAT(journal_kinds(session.conversation_id),
              ::testing::AllOf(::testing::Contains(conversation::JournalKind::TurnStart),
                               ::testing::Contains(conversation::JournalKind::TurnEnd)));
}

// Without an override the session's own guard counts an interactive turn in the process governor
// exactly once; a scheduled run's turn is not interactive.
TEST_F(TurnLoopFixture, TheBuiltInGuardCountsOnlyInteractiveTurnsInTheGovernor) {
  session.services = std::make_shared<SessionServices>();
  const auto samples = [] {
    return governor::process_governor().metrics()["interactive_latency_samples"].get<std::uint64_t>();
  };
  const std::uint64_t before = samples();
  server.push(text_reply("好"));
  ASSERT_TRUE(run());
  EXPECT_EQ(samples(), before + 1);
  EXPECT_EQ(governor::active_interactive_turns(), 0u);
  EXPECT_FALSE(session.interactive_turn);
  session.scheduled_context = nlohmann::json::object();
  server.push(text_reply("好"));
  run();
  EXPECT_EQ(samples(), before + 1);
}

// A turn that leaves a board task in progress without a conclusion says so in the project's work
// log.
TEST_F(TurnLoopFixture, ATaskLeftOpenIsNotedInTheProjectsWorkLog) {
  zelt::testing::ScopedTempDir project;
  session.config.project_root = project.path().string();
  {
    tasks::TaskItem item;
    item.id = "t1";
    item.title = "部署";
    item.status = tasks::task_status::InProgress{};
    std::lock_guard lock(session.task_board->mu);
    session.task_board->tasks.push_back(item);
  }
  for (int i = 0; i < 4; ++i) server.push(text_reply("好的"));
  ASSERT_TRUE(run());
  std::ifstream in(project.path() / ".zelt-agent" / "worklog.md");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(log, HasSubstr("收尾时仍有 1 个任务处于进行中、本轮未获结论 | 下一步: "));
}

TEST_F(TurnLoopFixture, AZeroCapBehavesAsOne) {
  session.config.task.max_auto_continue = 0;
  for (int i = 0; i < 3; ++i) server.push(text_reply("我先看看代码"));
  ASSERT_TRUE(run());
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_THAT(status_lines(events), ElementsAre("🔁 自动续跑 (1/1)…"));
}

TEST_F(TurnLoopFixture, TheRoundLimitNoticeIsContinuedOnceOnly) {
  session.config.task.max_tool_rounds = 1;
  for (int i = 0; i < 4; ++i) server.push(tool_reply("c" + std::to_string(i), "read_file", R"({"path":"x"})"));
  auto reply = run();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(is_round_limit_notice(*reply)) << *reply;
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_THAT(status_lines(events), ElementsAre("🔁 自动续跑 (1/3)…"));
}

TEST_F(TurnLoopFixture, ACancelledTurnIsJournalledAsAborted) {
  cancel->store(true);
  auto reply = run();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, provider::ApiError::Kind::Cancelled);
  const auto entries = conversation::read_conversation_journal(session.conversation_id);
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[entries.size() - 2].kind, conversation::JournalKind::Abort);
  EXPECT_EQ(entries.back().kind, conversation::JournalKind::TurnEnd);
  EXPECT_EQ(entries.back().status, "aborted");
}

TEST_F(TurnLoopFixture, AnOrganisationOverBudgetGetsNoRequest) {
  session.config.project_root = "/tmp";
  session.config.task.session_trace = true;
  services->org = "org-1";
  services->budget_notice = "组织本月预算已用尽";
  session.post_turn_notes = {"工具失败"};
  auto reply = run();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "组织本月预算已用尽");
  EXPECT_EQ(session.current_org, "org-1");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(services->guards_released, 1);
  EXPECT_EQ(session.post_turn_notes.size(), 1u);  // no post-turn worker
  const auto entries = conversation::read_conversation_journal(session.conversation_id);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, conversation::JournalKind::TurnStart);
  EXPECT_EQ(entries[1].kind, conversation::JournalKind::TurnEnd);
  EXPECT_EQ(entries[1].status, "error");
}

TEST(ContinuationPrompt, EachCaseGetsItsPrompt) {
  auto services = std::make_shared<LoopServices>();
  struct Deferring : LoopServices {
    bool is_deferral_reply(std::string_view) override { return true; }
    std::string digest_file_path(std::string_view prompt) override {
      return prompt.empty() ? ".zelt-agent/digest.md" : std::string("reports/daily.md");
    }
  };
  Session session;
  session.config.prompt_language = config::PromptLanguage::Zh;
  EXPECT_THAT(choose_continuation_prompt(session), HasSubstr("继续执行未完成的任务"));

  session.delegation_results_ready = true;
  EXPECT_THAT(choose_continuation_prompt(session), ::testing::StartsWith("所有委派子任务已完成"));
  EXPECT_FALSE(session.delegation_results_ready);
  session.delegation_results_ready = session.delegation_any_failed = true;
  EXPECT_THAT(choose_continuation_prompt(session), HasSubstr("**其中有失败**"));
  EXPECT_FALSE(session.delegation_results_ready || session.delegation_any_failed);

  session.services = std::make_shared<Deferring>();
  session.scheduled_context = nlohmann::json::object();
  session.mutable_history().push_back(chat::text_message("assistant", "稍后发送给你"));
  session.task_prompt = "每日汇总";
  EXPECT_THAT(choose_continuation_prompt(session), HasSubstr("写入 `reports/daily.md`"));
  session.task_prompt.reset();
  EXPECT_THAT(choose_continuation_prompt(session), HasSubstr("写入 `.zelt-agent/digest.md`"));
  session.config.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(choose_continuation_prompt(session),
            "[Scheduled task continuation]\n"
            "Your last message made the user wait or claimed you would send later, but this scheduled task is "
            "unattended.\n"
            "Immediately write_file `.zelt-agent/digest.md` (full text), confirm success, then "
            "send_email(body_file=same path);\n"
            "never batch send_email with write_file; never treat \"organizing\" or \"please wait\" as the body.\n"
            "If sending fails, state the specific error.");
  session.services = services;  // no deferral: the plain task prompt
  EXPECT_THAT(choose_continuation_prompt(session), ::testing::StartsWith("Continue the scheduled task."));
}

TEST(ContinuationPrompt, OnlyUnrepeatableCallKeysSurvive) {
  std::vector<std::string> keys = {"read_file:a", "send_email:x", "grep:y", "update_workflow:z", "check_email"};
  keep_unrepeatable_call_keys(keys);
  EXPECT_THAT(keys, ElementsAre("send_email:x", "update_workflow:z", "check_email"));
}

TEST(AutoContinue, TheRulesInOrder) {
  const std::string long_text(401, 'x');
  struct Case {
    const char* name;
    std::function<void(Session&)> set_up;
    bool expected;
  } cases[] = {
      {"pending confirmation", [](Session& s) {
         s.pending_tool_calls.push_back(PendingToolCall{"1", "write_file", "write_file"});
         s.mutable_history().push_back(chat::text_message("assistant", "我先写文件"));
       }, false},
      {"cut off with text", [](Session& s) {
         s.last_finish_reason = "length";
         s.mutable_history().push_back(chat::text_message("assistant", "这是一个很长的答案的开头"));
       }, true},
      {"cut off with only calls", [](Session& s) {
         s.last_finish_reason = "length";
         chat::ChatMessage m = chat::text_message("assistant", "");
         m.content = nullptr;
         m.tool_calls = std::vector<chat::ToolCall>{chat::ToolCall{}};
         s.mutable_history().push_back(m);
       }, false},
      {"announces", [](Session& s) { s.mutable_history().push_back(chat::text_message("assistant", "我先看看日志")); }, true},
      {"hands over", [](Session& s) {
         s.mutable_history().push_back(chat::text_message("assistant", "我先说明：你可以自己运行测试"));
       }, false},
      {"over 400 chars", [&](Session& s) {
         s.mutable_history().push_back(chat::text_message("assistant", "我先" + long_text));
       }, false},
      {"placeholder with calls", [](Session& s) {
         chat::ChatMessage m = chat::text_message("assistant", "✓ 完成");
         m.tool_calls = std::vector<chat::ToolCall>{chat::ToolCall{}};
         s.mutable_history().push_back(m);
       }, true},
      {"placeholder without calls", [](Session& s) { s.mutable_history().push_back(chat::text_message("assistant", "")); },
       false},
      {"placeholder with a running plan step", [](Session& s) {
         s.mutable_history().push_back(chat::text_message("assistant", "（无回复）"));
         tasks::ExecutionPlan plan;
         tasks::PlanStep step;
         step.status = tasks::step_status::InProgress{};
         plan.steps.push_back(step);
         s.execution_plan = plan;
       }, true},
      {"a real answer", [](Session& s) { s.mutable_history().push_back(chat::text_message("assistant", "答案是 42。")); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    c.set_up(session);
    EXPECT_EQ(should_auto_continue(session), c.expected);
  }
}

TEST(AutoContinue, AnUnchangedBoardStopsTheLoop) {
  Session session;
  session.mutable_history().push_back(chat::text_message("assistant", ""));
  {
    std::lock_guard lock(session.task_board->mu);
    session.task_board->active = true;
    auto item = tasks::new_task_board_item("t1", "写测试");
    item.status = tasks::task_status::InProgress{};
    session.task_board->tasks.push_back(item);
  }
  EXPECT_TRUE(should_auto_continue(session));
  session.board_notice_digest = board_notice_digest_of(session);
  EXPECT_FALSE(should_auto_continue(session));
  // Time passing is no progress: the task's age in the notice ticks, the fingerprint does not.
  {
    std::lock_guard lock(session.task_board->mu);
    session.task_board->tasks[0].created_at_secs -= 90;
  }
  EXPECT_FALSE(should_auto_continue(session));
  {
    std::lock_guard lock(session.task_board->mu);
    auto child = tasks::new_task_board_item("t1.1", "跑测试");
    session.task_board->tasks[0].children.push_back(child);
  }
  EXPECT_TRUE(should_auto_continue(session));
}

class PostTurnFixture : public ::testing::Test {
 protected:
  PostTurnFixture() {
    std::filesystem::remove(self_evolution::deviation_log_path());
    session.services = services;
    session.agent_id = "coder";
  }
  std::shared_ptr<LoopServices> services = std::make_shared<LoopServices>();
  Session session;
};

TEST_F(PostTurnFixture, NotesBecomeOneDeviationAndAllGoToTheLessonWorker) {
  session.post_turn_notes = {"用户纠偏：不要删文件", "工具 write_file 失败: 权限不足 sk-abcdefghijklmnopqrstuvwx",
                             "用户拒绝了执行计划"};
  spawn_post_turn_worker(session);
  EXPECT_TRUE(session.post_turn_notes.empty());
  auto log = self_evolution::read_deviations();
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ((*log)[0].source, self_evolution::DeviationSource::Interactive);
  EXPECT_THAT(*(*log)[0].assertion, HasSubstr("工具 write_file 失败"));
  EXPECT_EQ((*log)[0].prompt_version, "soul/coder");
  ASSERT_TRUE(services->wait([&] { return !services->lessons.empty(); }));
  EXPECT_EQ(services->lessons[0].notes.size(), 3u);
}

TEST_F(PostTurnFixture, WithLessonsOffNotesAreStillLogged) {
  session.config.memory.note_lessons = false;
  session.post_turn_notes = {"命令超时"};
  spawn_post_turn_worker(session);
  auto log = self_evolution::read_deviations();
  ASSERT_TRUE(log);
  EXPECT_EQ(log->size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(services->mu);
  EXPECT_TRUE(services->lessons.empty());
}

TEST_F(PostTurnFixture, TheWorkLogFollowsItsInterval) {
  session.config.memory.worklog_interval = 5;
  for (std::uint64_t turn = 1; turn <= 15; ++turn) maybe_spawn_worklog_update(session, turn < 10 ? 0 : turn - 10, turn);
  ASSERT_TRUE(services->wait([&] { return services->worklogs.size() == 3; }));
  std::lock_guard lock(services->mu);
  std::sort(services->worklogs.begin(), services->worklogs.end());
  EXPECT_THAT(services->worklogs,
              ElementsAre(std::pair<std::uint64_t, std::uint64_t>{0, 5}, std::pair<std::uint64_t, std::uint64_t>{0, 10},
                          std::pair<std::uint64_t, std::uint64_t>{5, 15}));
}

TEST_F(PostTurnFixture, NoIntervalNoWorkLog) {
  session.config.memory.worklog_interval = 0;
  maybe_spawn_worklog_update(session, 0, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(services->mu);
  EXPECT_TRUE(services->worklogs.empty());
}

// A work-log update that runs until the test lets it end.
class HeldWorklogServices : public SessionServices {
 public:
  void run_worklog_update(WorklogWork) override {
    if (release.receive_for(std::chrono::seconds(10))) ran = true;
  }
  base::Channel<int> release;
  std::atomic<bool> ran = false;
};

TEST(PostTurn, AnEndingRunWaitsForItsThreads) {
  ASSERT_TRUE(wait_for_post_turn_work(std::chrono::seconds(10)));  // nothing left of earlier tests
  auto services = std::make_shared<HeldWorklogServices>();
  Session session;
  session.services = services;
  session.config.memory.worklog_interval = 1;
  maybe_spawn_worklog_update(session, 0, 1);
  EXPECT_FALSE(wait_for_post_turn_work(std::chrono::milliseconds(0)));
  services->release.send(1);
  EXPECT_TRUE(wait_for_post_turn_work(std::chrono::seconds(10)));
  EXPECT_TRUE(services->ran);
}

TEST(PostTurn, TheRecentTextIsTheLastTwelveMessagesCut) {
  History history;
  for (int i = 1; i <= 30; ++i) history.push_back(chat::text_message("user", fmt::format("<{}>", i) + std::string(200, 'a')));
  const std::string recent = recent_conversation_text(history);
  EXPECT_TRUE(recent.starts_with("<19>"));
  EXPECT_EQ(base::count_code_points(recent), 1200u);
}

// The actor's rounds through a real driver thread.
}  // namespace
}  // namespace zelt::session
