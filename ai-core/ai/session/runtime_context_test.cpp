#include "ai/session/runtime_context.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/agent_org/org_memory_store.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/shell/background_shell.hpp"
#include "ai/shell/ripgrep_lookup.hpp"
#include "ai/tasks/task_board.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/utf8.hpp"
#include "memory/context/runtime_context_markers.hpp"

namespace zelt::session {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t kNow = 1'800'000'000;
const std::string kTime = "## 当前时间\n2027-01-15 08:00:00";

struct RuntimeContextFixture : ::testing::Test {
  Session session;
  void SetUp() override {
    session.config.prompt_language = config::PromptLanguage::Zh;
    session.conversation_id = "c1";
    session.context_state.fixed_time_text = kTime;
    session.context_state.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); };
    session.mutable_history().push_back(chat::text_message("user", "你好"));
    session.current_user_text = "你好";
  }
  // The block of one build (what follows the time text in the target message).
  // The key leaves out the settings (a block lives one second at most), so each build here
  // starts without a cached block.
  std::string build(std::string_view agent = "assistant", const std::optional<std::filesystem::path>& root = {}) {
    session.context_state.cache_key.reset();
    auto messages = session.history();
    build_runtime_context(session, messages, agent, root);
    const auto text = message_plain_text(messages.back());
    const auto at = text.find(context::kVolatileMarker);
    EXPECT_NE(at, std::string::npos);
    return text.substr(at + context::kVolatileMarker.size() + kTime.size() + 2);
  }
  void add_board_task(std::string title) {
    tasks::TaskItem item;
    item.id = title;
    item.title = std::move(title);
    item.status = tasks::task_status::InProgress{};
    item.created_at_secs = kNow;
    std::lock_guard lock(session.task_board->mu);
    session.task_board->tasks.push_back(std::move(item));
  }
  // Marks the cached block, so a reuse shows the mark and a rebuild does not.
  void mark_cache() { session.context_state.cache_block = "CACHED-BLOCK"; }
};

TEST_F(RuntimeContextFixture, TheBlockIsInjectedBehindTheMarkerWithTheTimeText) {
  auto messages = session.history();
  build_runtime_context(session, messages, "assistant", std::nullopt);
  const auto text = message_plain_text(messages.back());
  EXPECT_TRUE(text.starts_with("你好" + std::string(context::kVolatileMarker) + kTime + "\n\n"));
  EXPECT_EQ(message_plain_text(session.history().back()), "你好");  // the session's history is untouched
  ASSERT_TRUE(session.context_state.cache_key);
  EXPECT_EQ(session.context_state.cache_key->size(), 64u);
}

TEST_F(RuntimeContextFixture, AnUnchangedStateReusesTheBlockAndEachKeyInputForcesARebuild) {
  const struct {
    const char* name;
    std::function<void(RuntimeContextFixture&)> change;
    std::string agent = "assistant";
    bool reused;
  } cases[] = {
      {"nothing changed", [](RuntimeContextFixture&) {}, "assistant", true},
      {"agent id", [](RuntimeContextFixture&) {}, "developer", false},
      {"intent", [](RuntimeContextFixture& f) { f.session.context_state.turn_intent = ingress::UserIntent::WorkContinue; },
       "assistant", false},
      {"plan flag", [](RuntimeContextFixture& f) { f.session.plan_mode = true; }, "assistant", false},
      {"board notice", [](RuntimeContextFixture& f) { f.add_board_task("部署服务"); }, "assistant", false},
      {"time text", [](RuntimeContextFixture& f) { f.session.context_state.fixed_time_text = kTime + "1"; },
       "assistant", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session = Session{};
    SetUp();
    build();
    mark_cache();
    c.change(*this);
    auto messages = session.history();
    build_runtime_context(session, messages, c.agent, std::nullopt);
    const auto text = message_plain_text(messages.back());
    if (c.reused) {
      EXPECT_TRUE(text.ends_with("CACHED-BLOCK"));
    } else {
      EXPECT_THAT(text, Not(HasSubstr("CACHED-BLOCK")));
      EXPECT_NE(session.context_state.cache_block, "CACHED-BLOCK");
    }
  }
}

TEST_F(RuntimeContextFixture, AnEmptyCachedBlockIsNeverAHit) {
  build();
  session.context_state.cache_block.clear();
  const auto block = build();
  EXPECT_FALSE(block.empty());
  EXPECT_EQ(session.context_state.cache_block, block);
}

TEST_F(RuntimeContextFixture, SectionsInTheirOrder) {
  add_board_task("部署服务");
  session.config.project_root = "/work/proj";
  session.config.plan_first_enabled = true;
  const auto block = build();
  const std::vector<std::string> headings{"## 当前 Agent", "## 工作流", "部署服务", "## 单次输出预算", "## 当前项目",
                                          "## 计划模式（写工具暂不可用）"};
  std::size_t at = 0;
  for (const auto& heading : headings) {
    SCOPED_TRACE(heading);
    const auto next = block.find(heading, at);
    ASSERT_NE(next, std::string::npos);
    at = next;
  }
  EXPECT_THAT(block, Not(HasSubstr("## 电子邮件")));  // no SMTP check in this build: never the e-mail rules
  EXPECT_THAT(block, HasSubstr("你正在以 **"));
  EXPECT_THAT(block, HasSubstr("\n\n            ## 工作流\n"));
  EXPECT_THAT(block, HasSubstr("当前打开的项目根：`/work/proj`"));
}

TEST_F(RuntimeContextFixture, MemoryOffOrAScheduledRunDropTheirSections) {
  add_board_task("部署服务");
  conversation::ConversationMeta meta;
  meta.id = "c1";
  meta.title = "发布上线";
  session.conversations.push_back(meta);
  session.config.plan_first_enabled = true;
  session.execution_plan = tasks::ExecutionPlan{};
  session.execution_plan->steps.resize(2);
  session.execution_plan->total = 2;
  session.execution_plan->created_at = kNow - 7200;
  const auto full = build();
  EXPECT_THAT(full, HasSubstr("## 当前话题\n发布上线\n"));
  EXPECT_THAT(full, HasSubstr("部署服务"));
  EXPECT_THAT(full, HasSubstr("## 计划模式"));
  EXPECT_THAT(full, HasSubstr("## 旧计划提醒"));

  session.config.memory.enabled = false;
  const auto memory_off = build();
  EXPECT_THAT(memory_off, Not(HasSubstr("## 当前话题")));
  EXPECT_THAT(memory_off, Not(HasSubstr("部署服务")));
  EXPECT_THAT(memory_off, HasSubstr("## 工作流"));

  session.config.memory.enabled = true;
  session.scheduled_context = nlohmann::json::object();
  const auto scheduled = build();
  EXPECT_THAT(scheduled, Not(HasSubstr("部署服务")));
  EXPECT_THAT(scheduled, Not(HasSubstr("## 计划模式")));  // the trigger-based plan mode
  EXPECT_THAT(scheduled, Not(HasSubstr("## 旧计划提醒")));
  session.plan_mode = true;  // the plan-mode flag itself still counts
  EXPECT_THAT(build(), HasSubstr("## 计划模式"));
}

// The memory context opens the bundle: the board is its task panel, with the rule against redoing
// finished tasks.
TEST_F(RuntimeContextFixture, TheBoardIsTheMemoryContextsTaskPanel) {
  add_board_task("部署服务");
  const auto block = build();
  const auto panel = block.find("\n\n## 当前任务面板\n");
  ASSERT_NE(panel, std::string::npos) << block;
  EXPECT_LT(panel, block.find("部署服务"));
  EXPECT_THAT(block, HasSubstr("去重：✅ 已完成勿重做；🔄 先确认再继续；🚫 忽略；与用户请求相似时先说明再询问。"));
}

// A background shell that finished is reported once: its feedback joins the memory context, its
// success counts as evidence that a command passed, and the calls that may be repeated now are
// forgotten.
TEST_F(RuntimeContextFixture, AFinishedBackgroundShellIsReportedOnceAsFeedbackAndEvidence) {
  (void)shell::take_finished_background_shells();  // those of earlier tests
  shell::BackgroundShellRequest request;
  request.command = "echo built";
  request.permissions.system.shell = true;
  const auto id = shell::spawn_background_shell(request);
  const auto done = shell::wait_background_shell(id, std::chrono::seconds(20), std::chrono::milliseconds(10));
  ASSERT_TRUE(done && !done->running());
  session.completed_call_keys = {"send_email:{}", "read_file:{}"};
  const auto block = build();
  EXPECT_THAT(block, HasSubstr("\n\n## 后台任务反馈（无需再轮询）\n- `" + id + "` ✅ 已完成（exit=0）\n  命令: echo built\n"
                               "  stdout 尾: built\n"));
  EXPECT_TRUE(session.turn_tracking.evidence.smoke_ok);
  EXPECT_EQ(session.completed_call_keys, std::vector<std::string>{"send_email:{}"});
  EXPECT_THAT(build(), Not(HasSubstr("## 后台任务反馈")));
}

TEST_F(RuntimeContextFixture, TheWorkLogsTailAndHowToAppendToIt) {
  zelt::testing::ScopedTempDir project;
  session.config.project_root = project.path().string();
  EXPECT_THAT(build("assistant", project.path()), Not(HasSubstr("## 工作日志")));
  std::filesystem::create_directories(project / ".zelt-agent");
  std::ofstream(project / ".zelt-agent" / "worklog.md") << "# 工作日志\n- [2027-01-15 07:00] 修好了解析器 | 下一步: 写测试\n";
  const auto block = build("assistant", project.path());
  EXPECT_THAT(block, HasSubstr("\n\n## 工作日志（最近几条，来源 .zelt-agent/worklog.md）\n# 工作日志\n- [2027-01-15 07:00] "
                               "修好了解析器 | 下一步: 写测试\n"));
  EXPECT_THAT(block, HasSubstr("`write_file(path=\".zelt-agent/worklog.md\", content=\"- [时间] 结论 | 下一步 | 出处\\n\", "
                               "append=true)`"));
}

// A bound organisation's shared memory joins the memory bundle for the newest user text, and
// only with a project and a binding.
TEST_F(RuntimeContextFixture, TheBoundOrganisationsSharedMemoryIsRecalledForTheUserText) {
  zelt::testing::ScopedTempDir project;
  session.config.project_root = project.path().string();
  std::filesystem::create_directories(project / ".zelt-agent/org/crew");
  std::ofstream(project / ".zelt-agent/org/crew/org.json")
      << R"({"id":"crew","name":"C","coordinator":"lead","workspace":"w","roles":[{"id":"lead","name":"L","agent":"assistant"}]})";
  ASSERT_TRUE(agent_org::add_org_memory(project.path(), "crew", agent_org::NewOrgMemory{.text = "releases go out on tuesdays"}));
  session.mutable_history().back() = chat::text_message("user", "when do releases go out?");
  session.current_user_text = "when do releases go out?";
  const std::string section = "\n\n## 团队共享记忆（按当前任务自动召回）\n- [";
  EXPECT_THAT(build("assistant", project.path()), Not(HasSubstr(section))) << "no organisation is bound";
  session.org_id = "crew";
  testing::LogWatch watch;
  const auto block = build("assistant", project.path());
  EXPECT_EQ(watch.count("[ai.context.team] auto-recall org=crew agent=assistant injected=1 chars="), 1u);
  EXPECT_THAT(block, HasSubstr(section));
  EXPECT_THAT(block, HasSubstr("] scope=org role= confidence=0.6: releases go out on tuesdays\n"));
  EXPECT_THAT(build("assistant", std::nullopt), Not(HasSubstr(section))) << "no project";
}

// The warning follows the lookup the content search itself uses.
TEST_F(RuntimeContextFixture, TheRipgrepWarningOnlyWithoutRipgrep) {
  const bool missing = !std::filesystem::exists(shell::find_ripgrep());
  EXPECT_EQ(build().find("\n\n## ⚠ 本机没有 ripgrep（rg）\n") != std::string::npos, missing);
}

TEST_F(RuntimeContextFixture, TheStalePlanReminderAfterExactlyAnHourAndOnlyWhileAllStepsPend) {
  session.execution_plan = tasks::ExecutionPlan{};
  session.execution_plan->steps.resize(3);
  session.execution_plan->total = 3;
  session.context_state.plan_updated_at = kNow - 3599;
  EXPECT_THAT(build(), Not(HasSubstr("## 旧计划提醒")));
  session.context_state.plan_updated_at = kNow - 3600;
  EXPECT_THAT(build(), HasSubstr("\n\n## 旧计划提醒\n当前计划 3 步，1 小时未推进。"));
  session.plan_mode = true;
  EXPECT_THAT(build(), HasSubstr("1 小时未推进、仍待批准。"));
  session.execution_plan->steps[1].status = tasks::StepStatus{tasks::step_status::InProgress{}};
  EXPECT_THAT(build(), Not(HasSubstr("## 旧计划提醒")));
}

TEST_F(RuntimeContextFixture, TheOutputBudgetSaturatesItsLatinEstimate) {
  session.config.api_profiles.clear();
  session.config.max_tokens = 1073741824;
  EXPECT_THAT(build(), HasSubstr("约 1073741824 tokens（粗估：中文约 1073741824 字，英文约 4294967295 字符）"));
  session.config.max_tokens = 1000;
  session.config.prompt_language = config::PromptLanguage::En;
  EXPECT_THAT(build(), HasSubstr("about 1000 tokens(roughly 1000 CJK chars or 4000 Latin chars)"));
  session.config.max_tokens = 0;
  EXPECT_THAT(build(), Not(HasSubstr("## Output budget")));
}

TEST_F(RuntimeContextFixture, TheToolTierLimitNamesTheToolsACoreTierLacks) {
  session.config.max_tier = config::ToolTier::Core;
  const auto block = build();
  EXPECT_THAT(block, HasSubstr("## ⚠ 工具档位限制\n"));
  EXPECT_THAT(block, HasSubstr("get_diagnostics"));
  session.config.max_tier = config::ToolTier::Standard;
  EXPECT_THAT(build(), Not(HasSubstr("工具档位限制")));
}

TEST_F(RuntimeContextFixture, FailuresAndAShortInputAddTheirHints) {
  auto& record = session.context_state.reflexion;
  record_tool_failure(record, FailureClass::Unknown, "a.txt: No such file");
  record_tool_failure(record, FailureClass::Unknown, "目录不存在");
  session.mutable_history().back() = chat::text_message("user", "那个");
  session.current_user_text = "那个";
  const auto block = build();
  EXPECT_THAT(block, HasSubstr("## 别再猜路径了\n最近已经有 **2 次**"));
  EXPECT_THAT(block, HasSubstr("## 目标可能不明确\n用户这句是「那个」"));
}

std::vector<TeamMemberResult> five_results() {
  return {{"dev", "实现了登录接口"}, {"qa", "测试全部通过"}, {"ops", "部署到预发环境"},
          {"doc", "更新了 README"}, {"pm", "确认了需求范围"}};
}

TEST(TeamDigest, ResultsAlreadyQuotedAreSkippedWithTheirOwnLogLine) {
  std::vector<chat::ChatMessage> history;
  for (const auto& r : five_results()) history.push_back(chat::text_message("assistant", "结论：" + r.text));
  testing::LogWatch watch;
  EXPECT_FALSE(render_team_digest(false, five_results(), history));
  EXPECT_EQ(watch.count("injected=0 skipped=5（摘要已在上下文中）"), 1u);
  EXPECT_EQ(watch.count("injected=1"), 0u);
}

TEST(TeamDigest, TheLastFiveResultsAsLinesWithinTwoThousandCharacters) {
  auto results = five_results();
  results.insert(results.begin(), {"old", "最早的结果"});
  results[2].text = "  第一行\n第二行  ";
  const auto digest = render_team_digest(false, results, {});
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest,
            "\n\n## 团队动态摘要（最近完成的成员结论）\n- dev：实现了登录接口\n- qa：第一行 第二行\n- ops：部署到预发环境\n"
            "- doc：更新了 README\n- pm：确认了需求范围\n");
  EXPECT_TRUE(render_team_digest(true, five_results(), {})->starts_with(
      "\n\n## Team activity digest (recently completed member results)\n- dev: 实现了登录接口\n"));

  // Lines of about 700 characters pass 2000 characters at the third: the walk stops there even
  // though a short result follows.
  const std::string long_name(400, 'n');
  const std::vector<TeamMemberResult> long_results{
      {long_name, std::string(600, 'x')}, {long_name, std::string(600, 'y')}, {long_name, std::string(600, 'z')},
      {"short", "ok"}};
  const auto cut = render_team_digest(false, long_results, {});
  ASSERT_TRUE(cut);
  EXPECT_THAT(*cut, HasSubstr(std::string(300, 'y')));
  EXPECT_THAT(*cut, Not(HasSubstr("zzz")));
  EXPECT_THAT(*cut, Not(HasSubstr("short")));
}

TEST(TeamDigest, TheCutNeverSplitsACharacter) {
  std::vector<TeamMemberResult> wide{{"m", ""}};
  for (int i = 0; i < 310; ++i) wide[0].text += "好";
  const auto digest = render_team_digest(false, wide, {});
  ASSERT_TRUE(digest);
  EXPECT_TRUE(base::is_valid_utf8(*digest));
  EXPECT_THAT(*digest, HasSubstr("- m：" + [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "好";
    return s;
  }() + "\n"));
}

struct AnchorFixture : ::testing::Test {
  zelt::testing::ScopedTempDir project;
  void write_anchor(const std::string& text) {
    std::filesystem::create_directories(project / ".zelt-agent");
    std::ofstream(task_anchor_path(project.path())) << text;
  }
  bool anchor_exists() const { return std::filesystem::exists(task_anchor_path(project.path())); }
  static std::string header(std::string_view conversation, std::int64_t created) {
    return fmt::format("<!-- zelt-agent:active-task v1 conversation={} created_at={} -->\n", conversation, created);
  }
};

TEST_F(AnchorFixture, AFirstLineWithoutItsEndIsDeletedWithAWarning) {
  write_anchor("<!-- zelt-agent:active-task v1 conversation=c1 created_at=1\n任务");
  testing::LogWatch watch;
  EXPECT_FALSE(consume_task_anchor(project.path(), "c1", kNow));
  EXPECT_FALSE(anchor_exists());
  EXPECT_EQ(watch.count("忽略旧格式任务锚点（无法确认归属话题，防过期任务重放）: "), 1u);
}

TEST_F(AnchorFixture, AnotherTopicsAnchorStaysWhileYoungAndGoesWhenOld) {
  write_anchor(header("c2", kNow - 604800) + "别的任务");
  EXPECT_FALSE(consume_task_anchor(project.path(), "c1", kNow));
  EXPECT_TRUE(anchor_exists());
  write_anchor(header("c2", kNow - 604801) + "别的任务");
  EXPECT_FALSE(consume_task_anchor(project.path(), "c1", kNow));
  EXPECT_FALSE(anchor_exists());
  write_anchor(header("c1", kNow - 604801) + "自己的旧任务");
  EXPECT_FALSE(consume_task_anchor(project.path(), "c1", kNow));
  EXPECT_FALSE(anchor_exists());
}

TEST_F(AnchorFixture, AnAnchorWithoutItsAgeIsNotInjected) {
  write_anchor("<!-- zelt-agent:active-task v1 conversation=c1 created_at=soon -->\n任务");
  EXPECT_FALSE(consume_task_anchor(project.path(), "c1", kNow));
  EXPECT_TRUE(anchor_exists());
}

TEST_F(AnchorFixture, AMatchingAnchorIsInjectedOnceDeletedAndLogged) {
  const auto text = header("c1", kNow - 60) + "继续实现导出功能";
  write_anchor(text);
  testing::LogWatch watch;
  const auto section = consume_task_anchor(project.path(), "c1", kNow);
  ASSERT_TRUE(section);
  EXPECT_EQ(*section,
            "\n\n## 项目任务锚点（上次切换话题时写入；**仅作历史参考**，除非用户当前消息明确要求继续，不要自动执行）\n" +
                text);
  EXPECT_FALSE(anchor_exists());
  EXPECT_EQ(watch.count("任务锚点已注入并消费（一次性；防旧任务在新回合里重放）"), 1u);
  EXPECT_FALSE(consume_task_anchor(project.path(), "c1", kNow));
}

TEST_F(AnchorFixture, TheBuilderInjectsTheAnchorOnlyOutsideScheduledRuns) {
  Session session;
  session.config.prompt_language = config::PromptLanguage::Zh;
  session.conversation_id = "c1";
  session.context_state.fixed_time_text = "T";
  session.context_state.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); };
  session.mutable_history().push_back(chat::text_message("user", "hi"));
  write_anchor(header("c1", kNow) + "锚点内容");
  session.scheduled_context = nlohmann::json::object();
  auto messages = session.history();
  build_runtime_context(session, messages, "assistant", project.path());
  EXPECT_THAT(message_plain_text(messages[0]), Not(HasSubstr("锚点内容")));
  EXPECT_TRUE(anchor_exists());
  session.scheduled_context.reset();
  session.context_state.fixed_time_text = "T2";  // a later second: no cached block
  messages = session.history();
  build_runtime_context(session, messages, "assistant", project.path());
  EXPECT_THAT(message_plain_text(messages[0]), HasSubstr("## 项目任务锚点"));
  EXPECT_FALSE(anchor_exists());
}

TEST(RuntimeContextMarkers, ANoteTestLooksAtTheUsersOwnWordsOnly) {
  const std::string marker(context::kVolatileMarker);
  EXPECT_FALSE(is_system_injected_text("帮我看看" + marker + "（系统提示：不是用户写的）"));
  EXPECT_TRUE(is_system_injected_text("（系统提示：note）" + marker + "ctx"));
  std::vector<chat::ChatMessage> history{chat::text_message("user", "真正的问题" + marker + "旧的上下文")};
  EXPECT_EQ(last_user_text(history), "真正的问题" + marker + "旧的上下文");
}

TEST(DecisionLog, EntriesAsOneJsonArray) {
  EXPECT_EQ(serialize_decision_log({}), "[]");
  const std::vector<conversation::DecisionEntry> log{{1, 10, conversation::DecisionSource::User, "用 Rust"},
                                                     {2, 20, conversation::DecisionSource::Plan, "先测试"}};
  EXPECT_EQ(serialize_decision_log(log),
            R"([{"id":1,"at":10,"source":"user","text":"用 Rust"},{"id":2,"at":20,"source":"plan","text":"先测试"}])");
}

// The whole road: a StartTurn on a real driver thread sends the runtime context with the newest
// user message, and the history the session keeps has none.
TEST(RuntimeContextDriver, TheRequestCarriesTheContextAndTheStoredHistoryDoesNot) {
  http::testing::ScriptedHttpServer server;
  server.push(testing::text_reply("好的"));
  Session session;
  session.config = testing::loopback_config(server);
  session.config.prompt_language = config::PromptLanguage::Zh;
  session.conversation_id = "c1";
  StartTurn turn;
  turn.text = "整理一下发布说明";
  auto run = testing::run_driver(std::move(session), testing::commands_of(std::move(turn)));
  ASSERT_TRUE(run.session);
  ASSERT_EQ(server.requests().size(), 1u);
  const auto messages = nlohmann::json::parse(server.requests().at(0).body).at("messages");
  std::string last_user;
  for (const auto& m : messages)
    if (m.at("role") == "user") last_user = m.at("content").get<std::string>();
  // The user's words, then the marker, the current time and the sections.
  EXPECT_THAT(last_user, HasSubstr("整理一下发布说明" + std::string(context::kVolatileMarker) + "## 当前时间"));
  EXPECT_THAT(last_user, HasSubstr("## 当前时间"));
  EXPECT_THAT(last_user, HasSubstr("## 工作流"));
  for (const auto& m : run.session->history())
    EXPECT_THAT(message_plain_text(m), Not(HasSubstr(context::kVolatileMarker)));
  EXPECT_EQ(run.session->history().front().content, nlohmann::json("整理一下发布说明"));
  EXPECT_GT(run.session->context_state.runtime_context_tokens, 0u);
}

}  // namespace
}  // namespace zelt::session
