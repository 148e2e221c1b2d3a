#include "ai/session/tool_exec/tool_batch.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_call_board.hpp"
#include "ai/session/tool_exec/read_route.hpp"
#include "ai/session/tool_exec/write_route.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tool_catalog/execute/dispatch_testing.hpp"
#include "ai/tool_catalog/execute/ide_tool_executor.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"

namespace zelt::session {
namespace {

using namespace std::chrono_literals;

// A door a stub body waits behind until the test opens it (bounded, so a broken test ends).
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 20s, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mu);
      open = true;
    }
    cv.notify_all();
  }
};

std::string this_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Records what the body saw; shared with detached workers, so held by shared_ptr.
struct Seen {
  std::mutex mu;
  std::vector<std::string> threads;
  void add(std::string s) {
    std::lock_guard lock(mu);
    threads.push_back(std::move(s));
  }
};

class IdeConnected : public tools::IdeToolExecutor {
 public:
  tools::IdeToolOutcome invoke(std::string_view, const nlohmann::json&) override {
    return tools::IdeToolOutcome::not_handled();
  }
};

class BatchServices : public SessionServices {
 public:
  std::optional<std::string> team;
  std::vector<std::string> journal;
  std::optional<agent_org::OrgDefinition> team_delegation_required(Session&) override {
    if (!team) return std::nullopt;
    agent_org::OrgDefinition org;
    org.name = *team;
    return org;
  }
  bool coordinator_may_call(std::string_view name) override { return name == "update_workflow"; }
  void journal_unparsable_call(Session&, const chat::ToolCall& call, std::string_view) override {
    journal.push_back("unparsable " + call.function.name);
  }
  verify::VerificationEvidence evidence;
  verify::VerificationEvidence snapshot_verification_evidence(const Session&) override { return evidence; }
  void journal_tool_outcome(Session&, std::string_view, std::string_view name, const nlohmann::json&, std::string_view,
                            std::string_view status) override {
    journal.push_back(std::string(name) + " " + std::string(status));
  }
};

class BatchFixture : public tools::testing::ProjectFixture {
 protected:
  BatchFixture() {
    session.services = services;
    session.config = config_;
    session.config.task.tool_soft_timeout_secs = 1;
    session.config.task.tool_hard_timeout_secs = 2;
    // A fake clock that each wait round moves on by 500 ms: timeouts pass in a few rounds.
    context.hooks.now = [clock = clock_] { return ToolClock::time_point(std::chrono::milliseconds(clock->load())); };
    context.hooks.per_round = [clock = clock_] { clock->fetch_add(500); };
    // Shared, because the soft write watchdog's detached thread may speak after a test ends.
    context.hooks.status = [lines = status_](std::string line) { lines->add(std::move(line)); };
    context.hooks.cancel = base::make_cancel_flag();
  }
  ~BatchFixture() override {
    gate->release();
    tools::clear_ide_tool_executor();
    for (const auto& name : registered_) tools::unregister_tool_body(name);
    tools::register_dispatcher_tool_bodies();
  }

  // Registers `body` for the dispatch name of `tool` called with `args`.
  void stub(std::string_view tool, const nlohmann::json& args, tools::ToolBody body) {
    auto name = tools::dispatch_tool_name(tool, args);
    tools::register_tool_body(name, tools::ToolRoad::Both, std::move(body));
    registered_.push_back(std::move(name));
  }
  chat::ToolCall call(std::string name, std::string args, std::string id) {
    chat::ToolCall c;
    c.id = std::move(id);
    c.function.name = std::move(name);
    c.function.arguments = std::move(args);
    return c;
  }
  ToolBatchResult run(std::vector<chat::ToolCall> calls) { return execute_tool_batch(session, calls, context); }
  std::vector<std::string> contents(const ToolBatchResult& result) {
    std::vector<std::string> out;
    for (const auto& m : result.tool_messages) out.push_back(m.content_text() ? *m.content_text() : "");
    return out;
  }
  // The notes the batch left, which its end turned into user messages.
  std::vector<std::string> injected_notes() {
    std::vector<std::string> out;
    for (const auto& m : session.history())
      if (m.role == "user") out.push_back(m.content_text() ? *m.content_text() : "");
    return out;
  }
  std::vector<std::string> status_lines() {
    std::lock_guard lock(status_->mu);
    return status_->threads;
  }

  std::shared_ptr<std::atomic<std::int64_t>> clock_ = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<Seen> status_ = std::make_shared<Seen>();
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<BatchServices> services = std::make_shared<BatchServices>();
  Session session;
  ToolBatchContext context;

 private:
  std::vector<std::string> registered_;
};

TEST_F(BatchFixture, ReadsRunOnNamedThreadsAndComeBackInCallOrder) {
  // The fake clock moves on every wait round, also on the rounds that only take a worker's message
  // at once: six messages are three fake seconds. Keep the deadline far, so only order is tested.
  session.config.task.tool_soft_timeout_secs = 60;
  session.config.task.tool_hard_timeout_secs = 120;
  write("a.txt", "alpha");
  write("b.txt", "beta");
  write("c.txt", "gamma");
  auto seen = std::make_shared<Seen>();
  auto finished = std::make_shared<std::atomic<int>>(0);
  const auto real = tools::find_tool_body("read_file", tools::ToolRoad::Dispatcher);
  ASSERT_TRUE(real);
  // The first call finishes last: it waits for the other two.
  stub("read_file", nlohmann::json::object(), [seen, finished, real](const tools::ToolBodyCall& c) {
    seen->add(this_thread_name());
    if (c.arguments.value("path", "") == "a.txt")
      for (int i = 0; i < 2000 && finished->load() < 2; ++i) std::this_thread::yield();
    auto outcome = real(c);
    finished->fetch_add(1);
    return outcome;
  });
  const auto result = run({call("read_file", R"({"path":"a.txt"})", "1"), call("read_file", R"({"path":"b.txt"})", "2"),
                           call("read_file", R"({"path":"c.txt"})", "3")});
  const auto texts = contents(result);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("alpha"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("beta"), std::string::npos) << texts[1];
  EXPECT_NE(texts[2].find("gamma"), std::string::npos) << texts[2];
  std::sort(seen->threads.begin(), seen->threads.end());
  EXPECT_EQ(seen->threads, (std::vector<std::string>{"tool-read-0", "tool-read-1", "tool-read-2"}));
  EXPECT_EQ(result.stats, (ToolBatchStats{3, 3, 0, 0}));
  EXPECT_EQ(session.tool_batch_depth, 0u);
  EXPECT_FALSE(session.current_tool_batch);
  EXPECT_TRUE(session.tools_ran);
}

TEST_F(BatchFixture, WithAnIdeReadsRunInSequenceAndAStuckFirstCallSkipsTheRest) {
  tools::register_ide_tool_executor(std::make_shared<IdeConnected>());
  auto seen = std::make_shared<Seen>();
  stub("read_file", nlohmann::json::object(), [seen, gate = gate](const tools::ToolBodyCall& c) {
    seen->add(this_thread_name());
    if (c.arguments.value("path", "") == "stuck.txt") gate->wait();
    return tools::ToolBodyOutcome::output("read " + c.arguments.value("path", ""));
  });
  const auto result = run({call("read_file", R"({"path":"stuck.txt"})", "1"),
                           call("read_file", R"({"path":"next.txt"})", "2")});
  const auto texts = contents(result);
  ASSERT_EQ(texts.size(), 2u);
  // The texts name each call by its brief description, as the task board does.
  const auto stuck = describe_tool_call_brief("read_file", {{"path", "stuck.txt"}});
  const auto next = describe_tool_call_brief("read_file", {{"path", "next.txt"}});
  EXPECT_NE(texts[0].find("⏱ 工具 `" + stuck + "` 超过 2s 未返回"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("⏹ 工具 `" + next + "` 未执行：同批的 `" + stuck + "` 超时卡死"), std::string::npos) << texts[1];
  EXPECT_EQ(seen->threads, std::vector<std::string>{"tool-read-seq"});
  // No watchdog: the soft timeout is a status line.
  const auto lines = status_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const auto& l) { return l.rfind("⏳ 工具 `" + stuck + "` 已运行", 0) == 0; }));
}

// Answers only the calls made under `route`: a stand-in for the IDE of one session.
class RoutedIde : public tools::IdeToolExecutor {
 public:
  explicit RoutedIde(tools::IdeRouteHandle route) : route_(std::move(route)) {}
  tools::IdeToolOutcome invoke(std::string_view name, const nlohmann::json&) override {
    if (tools::current_ide_route() != route_) return tools::IdeToolOutcome::not_handled();
    return tools::IdeToolOutcome::output("ide ran " + std::string(name));
  }

 private:
  tools::IdeRouteHandle route_;
};

TEST_F(BatchFixture, TheSessionThreadsIdeRouteGoesWithItsCallsToTheToolThreads) {
  auto route = std::make_shared<tools::IdeRoute>();
  tools::register_ide_tool_executor(std::make_shared<RoutedIde>(route));
  stub("read_file", nlohmann::json::object(), [](const tools::ToolBodyCall&) {
    return tools::ToolBodyOutcome::output("read locally");
  });
  const struct {
    tools::IdeRouteHandle route;
    const char* arguments;
    const char* text;
  } cases[] = {{route, R"({"path":"a.txt"})", "ide ran read_file"}, {nullptr, R"({"path":"b.txt"})", "read locally"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const tools::ScopedIdeRoute session_thread(c.route);
    const auto texts = contents(run({call("read_file", c.arguments, "1")}));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(c.text), std::string::npos) << texts[0];
  }
}

TEST_F(BatchFixture, WatchdogQuestionKeepWaitingThenStop) {
  auto slot = std::make_shared<PendingConfirmSlot>();
  auto asked = std::make_shared<std::vector<PendingConfirm>>();
  context.hooks.watchdog_slot = slot;
  context.hooks.prompt_sink = [asked](const PendingConfirm& q) { asked->push_back(q); };
  // Answer each question as it comes: keep waiting the first time, stop the second.
  context.hooks.per_round = [clock = clock_, slot, asked, answered = std::make_shared<int>(0)] {
    clock->fetch_add(500);
    const auto open = slot->current();
    if (!open || open->prompt.empty()) return;
    if (*answered == 0 && asked->size() == 1) {
      answer_pending_confirm(*slot, open->request_id, 0);
      ++*answered;
    } else if (*answered == 1 && asked->size() == 3) {
      answer_pending_confirm(*slot, open->request_id, 1);
      ++*answered;
    }
  };
  session.config.task.tool_hard_timeout_secs = 60;
  stub("read_file", nlohmann::json::object(), [gate = gate](const tools::ToolBodyCall&) {
    gate->wait();
    return tools::ToolBodyOutcome::output("late");
  });
  const auto result = run({call("read_file", R"({"path":"x"})", "1")});
  const auto texts = contents(result);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("被**用户中止**"), std::string::npos) << texts[0];
  EXPECT_TRUE(base::is_cancelled(context.hooks.cancel));
  // Asked, retracted on the answer, asked again a soft timeout after the answer, retracted.
  ASSERT_EQ(asked->size(), 4u);
  EXPECT_FALSE((*asked)[0].prompt.empty());
  EXPECT_TRUE((*asked)[1].prompt.empty());
  EXPECT_EQ((*asked)[2].kind, WatchdogKind::Read);
  EXPECT_NE((*asked)[0].request_id, (*asked)[2].request_id);
  EXPECT_FALSE(slot->current());
}

// The ids of this process's threads named `name`.
std::set<std::string> threads_named(std::string_view name) {
  std::set<std::string> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ids.insert(task.path().filename().string());
  }
  return ids;
}

// While the calls of a batch run, a heartbeat thread of its own runs beside them; a batch without
// a status sink has none. (Heartbeats of earlier batches may still be asleep: only a new thread
// counts.)
TEST_F(BatchFixture, AHeartbeatRunsBesideTheCallsOfABatchWithAStatusSink) {
  auto during = std::make_shared<std::set<std::string>>();
  stub("read_file", nlohmann::json::object(), [during](const tools::ToolBodyCall&) {
    *during = threads_named("tool-heartbeat");
    return tools::ToolBodyOutcome::output("ok");
  });
  const auto started_new = [&] {
    const auto before = threads_named("tool-heartbeat");
    run({call("read_file", R"({"path":"a.txt"})", "1")});
    return std::any_of(during->begin(), during->end(), [&](const auto& id) { return !before.contains(id); });
  };
  EXPECT_TRUE(started_new());
  context.hooks.status = nullptr;
  EXPECT_FALSE(started_new());
}

TEST_F(BatchFixture, ThreadedWritesGiveUpWithOutcomeUnknown) {
  // `database` is a write-class tool: its switch is file writing.
  session.config.permissions.file.write = true;
  const nlohmann::json args = {{"action", "query"}, {"sql", "select 1"}};
  stub("database", args, [gate = gate](const tools::ToolBodyCall&) {
    gate->wait();
    return tools::ToolBodyOutcome::output("late");
  });
  const auto result = run({call("database", args.dump(), "1")});
  const auto texts = contents(result);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("⚠️ 工具 `database` 超过 2 秒未返回 —— **结果未知**"), std::string::npos) << texts[0];
}

TEST(WriteRoute, ADeadWorkerAndTheThreadName) {
  tools::register_tool_body("mcp_call", tools::ToolRoad::Both, [](const tools::ToolBodyCall&) -> tools::ToolBodyOutcome {
    throw std::runtime_error("boom");
  });
  ToolWaitHooks hooks;
  const auto outcome = route_write_call("mcp_call", {{"server", "s"}, {"tool", "t"}}, 2s, 1s, hooks, ToolCallBundle{});
  tools::unregister_tool_body("mcp_call");
  ASSERT_FALSE(outcome.result);
  EXPECT_TRUE(outcome.ide_actions.empty());
  // Either the dispatcher reports the body's failure, or the worker died: never a success.
  EXPECT_EQ(write_thread_name("abcdefghijklmnopqrstuvwxyz"), "write-abcdefghijklmnopqrstuvwx");
}

TEST_F(BatchFixture, InlineWriteLongerThanTheSoftTimeoutSaysSoOnce) {
  session.config.permissions.file.write = true;
  session.config.task.tool_hard_timeout_secs = 30;
  auto lines = status_;
  stub("write_file", nlohmann::json::object(), [lines](const tools::ToolBodyCall&) {
    // Runs until the soft write watchdog has spoken (about one second), bounded.
    for (int i = 0; i < 400; ++i) {
      {
        std::lock_guard lock(lines->mu);
        if (std::any_of(lines->threads.begin(), lines->threads.end(),
                        [](const auto& l) { return l.rfind("⏳ 本地写", 0) == 0; }))
          break;
      }
      std::this_thread::sleep_for(10ms);
    }
    return tools::ToolBodyOutcome::output("written");
  });
  const auto result = run({call("write_file", R"({"path":"out.txt","content":"x"})", "1")});
  const auto all = status_lines();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& l) { return l.rfind("⏳ 本地写 `write_file` 已运行 1 秒", 0) == 0; }), 1);
  ASSERT_EQ(result.tool_messages.size(), 1u);
}

TEST_F(BatchFixture, EveryCallGetsOneMessageParseFailuresAndNameless) {
  const auto result = run({call("send_email", R"({"to":"a@b","body":"cut")", "1"), call("", "{}", "2"),
                           call("grep", R"({"q":)", "3")});
  const auto texts = contents(result);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("参数 JSON 解析失败（正文过长，模型输出被截断）: ", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1].rfind("参数解析失败: ", 0), 0u) << texts[1];
  // The note comes after the batch's tool messages, as a user message.
  const auto notes = injected_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(".zelt-agent/digest.md"), std::string::npos);
  ASSERT_FALSE(session.history().empty());
  EXPECT_EQ(session.history().back().role, "user");
  EXPECT_TRUE(session.pending_system_notes.empty());
  EXPECT_EQ(result.stats, (ToolBatchStats{3, 0, 0, 1}));
  EXPECT_EQ(services->journal, (std::vector<std::string>{"unparsable send_email", "unparsable grep"}));
}

TEST_F(BatchFixture, AnEmptyReplyRunsNothing) {
  const auto result = run({});
  EXPECT_EQ(result.stats, ToolBatchStats{});
  EXPECT_TRUE(result.tool_messages.empty());
  EXPECT_EQ(session.tool_batch_depth, 0u);
  EXPECT_TRUE(session.tools_ran);
}

TEST_F(BatchFixture, TheCoordinatorOfATeamMustDelegate) {
  services->team = "core";
  const auto result = run({call("write_file", R"({"path":"a","content":"x"})", "1")});
  const auto texts = contents(result);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("__TEAM_DELEGATE_REQUIRED__ 团队「core」的 coordinator 默认必须委派。`write_file` 可以由团队成员完成", 0), 0u)
      << texts[0];
  EXPECT_EQ(services->journal, std::vector<std::string>{"write_file error"});
}

TEST_F(BatchFixture, PlanModeBlocksSideEffects) {
  const struct {
    bool plan_mode;
    config::PlanMode setting;
    bool pending;
    bool require;
    std::string prefix;
  } cases[] = {
      {false, config::PlanMode::Explore, false, false, "工具 `write_file` 执行失败：⛔ Plan Mode（探索）：工具 `write_file` 已阻止。"},
      {true, config::PlanMode::Execute, false, false, "工具 `write_file` 执行失败：⛔ 计划模式：工具 `write_file` 已阻止。"},
      {false, config::PlanMode::Auto, true, true, "工具 `write_file` 执行失败：⛔ Plan Mode：工具 `write_file` 已阻止。"},
      {false, config::PlanMode::Execute, false, false, ""},
  };
  stub("write_file", nlohmann::json::object(),
       [](const tools::ToolBodyCall&) { return tools::ToolBodyOutcome::output("written"); });
  session.config.permissions.file.write = true;
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    session.plan_mode = c.plan_mode;
    session.config.task.plan_mode = c.setting;
    session.plan_pending = c.pending;
    session.config.task.require_plan_approval = c.require;
    // Each case writes other content: the same write again would be refused as a repetition.
    ++id;
    const auto texts = contents(run({call("write_file", fmt::format(R"({{"path":"a","content":"{}"}})", id), std::to_string(id))}));
    ASSERT_EQ(texts.size(), 1u);
    if (c.prefix.empty())
      EXPECT_EQ(texts[0].find("⛔"), std::string::npos) << texts[0];
    else
      EXPECT_EQ(texts[0].rfind(c.prefix, 0), 0u) << texts[0];
  }
}

TEST(ToolBatchHelpers, LabelsSideEffectsAndTruncation) {
  chat::ToolCall c;
  c.function.name = "workspace";
  c.function.arguments = R"({"action":"list"})";
  EXPECT_EQ(call_short_label(c), "workspace(list)");
  c.function.arguments = R"({"action":""})";
  EXPECT_EQ(call_short_label(c), "workspace");
  EXPECT_FALSE(tool_has_side_effects("update_workflow"));
  EXPECT_TRUE(tool_has_side_effects("mcp_call"));
  EXPECT_TRUE(tool_has_side_effects("no_such_tool_x"));
  EXPECT_FALSE(tool_has_side_effects("read_file"));
  EXPECT_TRUE(tool_has_side_effects("write_file"));
  EXPECT_TRUE(is_truncated_json_error("Unexpected end of input"));
  EXPECT_FALSE(is_truncated_json_error("invalid literal"));
}

TEST_F(BatchFixture, WritesOutsideTheAllowedPrefixesNeverReachTheDispatcher) {
  session.config.permissions.file.write = true;
  session.config.permissions.allowed_write_prefixes = {"src"};
  auto written = std::make_shared<std::vector<std::string>>();
  stub("write_file", nlohmann::json::object(), [written](const tools::ToolBodyCall& c) {
    written->push_back(c.arguments.value("path", ""));
    return tools::ToolBodyOutcome::output("written");
  });
  const auto result = run({call("write_file", R"({"path":"src/../x","content":"a"})", "1"),
                           call("write_file", R"({"path":"src2/y","content":"a"})", "2"),
                           call("write_file", R"({"path":"src/ok.txt","content":"a"})", "3")});
  const auto texts = contents(result);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("写入路径 `src/../x` 不在允许范围内。允许前缀：src"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("写入路径 `src2/y` 不在允许范围内。允许前缀：src"), std::string::npos) << texts[1];
  EXPECT_EQ(*written, (std::vector<std::string>{"src/ok.txt"}));
}

TEST_F(BatchFixture, UnmetCompletionCriteriaLeaveOneDodNote) {
  session.config.task.completion_criteria.level = config::DodLevel::High;
  session.config.task.completion_criteria.tests_must_pass = true;
  stub("memory_search", nlohmann::json::object(),
       [](const tools::ToolBodyCall&) { return tools::ToolBodyOutcome::output("nothing found"); });
  // A script written without a smoke run.
  services->evidence.written_files = {"run.sh"};
  run({call("memory_search", R"({"query":"q"})", "1")});
  ASSERT_EQ(injected_notes().size(), 1u);
  EXPECT_EQ(injected_notes()[0],
            "（DoD 检查）DoD 未满足：smoke 验证未执行（脚本类写入：请执行一次并确认 exit=0）。请继续修复直至满足完成标准，"
            "或向用户说明具体阻塞原因（若验证环境确实不可用，请先调用 get_diagnostics / run_project_tests 以记录障碍）。");
  // The environment recorded unavailable, but skipping not allowed; a write outside the scope too.
  session.config.task.completion_criteria.allow_skip_when_unavailable = false;
  session.config.task.completion_criteria.allowed_path_prefixes = {"lib"};
  session.mutable_history().clear();
  services->evidence.unavailable_reason = "command not found";
  run({call("memory_search", R"({"query":"q"})", "1")});
  ASSERT_EQ(injected_notes().size(), 1u);
  EXPECT_EQ(injected_notes()[0].rfind("（DoD 检查）DoD 未满足：smoke 验证未执行（脚本类写入：请执行一次并确认 exit=0）；写入路径不在允许范围: run.sh。请继续修复", 0), 0u)
      << injected_notes()[0];
  // With skipping allowed only the folder scope is checked, and the note says to stop retrying.
  session.config.task.completion_criteria.allow_skip_when_unavailable = true;
  session.mutable_history().clear();
  run({call("memory_search", R"({"query":"q"})", "1")});
  ASSERT_EQ(injected_notes().size(), 1u);
  EXPECT_EQ(injected_notes()[0],
            "（DoD 检查）DoD 未满足：写入路径不在允许范围: run.sh。验证环境已记录为不可用；请向用户说明障碍并完成可交付部分，勿反复重试验证。");
  // Nothing written in the turn: no follow-up.
  services->evidence = {};
  session.mutable_history().clear();
  run({call("memory_search", R"({"query":"q"})", "1")});
  EXPECT_TRUE(injected_notes().empty());
}

}  // namespace
}  // namespace zelt::session

namespace zelt::session {
namespace {

// A batch that changes something starts the plan's next ready step, one a batch and none while a
// step is in progress; a batch that only reads starts none.
TEST_F(BatchFixture, AWritingBatchStartsThePlansNextReadyStep) {
  tasks::PlanStep first;
  first.step_id = 1;
  first.description = "写配置";
  tasks::PlanStep second;
  second.step_id = 2;
  second.description = "跑测试";
  second.depends_on = {1};
  session.execution_plan = tasks::new_execution_plan({first, second}, 0);
  session.config.permissions.file.write = true;
  stub("write_file", nlohmann::json::object(),
       [](const tools::ToolBodyCall&) { return tools::ToolBodyOutcome::output("written"); });
  stub("memory_search", nlohmann::json::object(),
       [](const tools::ToolBodyCall&) { return tools::ToolBodyOutcome::output("nothing found"); });
  const auto started = [&](std::size_t i) {
    return std::holds_alternative<tasks::step_status::InProgress>(session.execution_plan->steps[i].status);
  };

  run({call("memory_search", R"({"query":"x"})", "r")});
  EXPECT_FALSE(started(0));

  run({call("write_file", R"({"path":"a","content":"1"})", "w1")});
  EXPECT_TRUE(started(0));
  EXPECT_FALSE(started(1));

  // Step 1 still runs: the next write starts nothing; once it is done, step 2 starts.
  run({call("write_file", R"({"path":"a","content":"2"})", "w2")});
  EXPECT_FALSE(started(1));
  tasks::complete_plan_step(*session.execution_plan, 1, std::nullopt);
  run({call("write_file", R"({"path":"a","content":"3"})", "w3")});
  EXPECT_TRUE(started(1));
}

}  // namespace
}  // namespace zelt::session
