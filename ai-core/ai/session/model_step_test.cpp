#include "ai/session/model_step.hpp"

#include "ai/session/access_cooldown.hpp"
#include "ai/session/drift_guard.hpp"
#include "ai/session/reply_utils.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/turn_tracking.hpp"
#include "ai/session/verify_stop.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/api_profile.hpp"
#include "ai/session/provider_testing.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/tool_call_services.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

using http::testing::Chunk;
using http::testing::Gate;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::WaitFor;

using testing::data_line;
using testing::direct_transport;
using testing::loopback_config;
using testing::text_reply;
using testing::tool_reply;

// Installs `services` for the test and puts the empty slots back afterwards.
struct ScopedToolServices {
  explicit ScopedToolServices(ToolCallServices services) { install_tool_call_services(std::move(services)); }
  ~ScopedToolServices() { install_tool_call_services({}); }
};

struct StepFixture : ::testing::Test {
  ScriptedHttpServer server;
  Session session;
  std::vector<TurnEvent> events;
  TurnSink sink = [this](const TurnEvent& e) { events.push_back(e); };

  void SetUp() override {
    session.config = loopback_config(server);
    session.conversation_id = "c1";
    session.mutable_history().push_back(chat::text_message("user", "读一下 a.txt"));
  }
  ModelStepResult run(base::CancelFlag cancel = base::make_cancel_flag()) {
    TurnRequest request;
    request.config = session.config;
    return run_turn_with_context_retry(session, request, "assistant", std::nullopt, std::nullopt, sink, cancel,
                                       direct_transport());
  }
  nlohmann::json request_messages(std::size_t i) const {
    return nlohmann::json::parse(server.requests().at(i).body).at("messages");
  }
};

TEST_F(StepFixture, AToolCallGetsOneToolMessageAndTheSecondRequestCarriesBoth) {
  server.push(tool_reply("call_1", "read_file", R"({"path":"a.txt"})"));
  server.push(text_reply("文件是空的"));
  auto reply = run();
  ASSERT_TRUE(reply) << provider::fmt_api_error(reply.error());
  EXPECT_EQ(*reply, "文件是空的");
  ASSERT_EQ(server.requests().size(), 2u);
  const auto second = request_messages(1);
  // system, user, assistant with the call, its tool message
  ASSERT_GE(second.size(), 3u);
  const auto& assistant = second[second.size() - 2];
  EXPECT_EQ(assistant.at("role"), "assistant");
  EXPECT_EQ(assistant.at("tool_calls").at(0).at("id"), "call_1");
  const auto& tool = second.back();
  EXPECT_EQ(tool.at("role"), "tool");
  EXPECT_EQ(tool.at("tool_call_id"), "call_1");
  EXPECT_EQ(tool.at("content"), "工具 `read_file` 在此构建中不可用");
  // The history: user, assistant(call), tool, assistant(reply); one tool message.
  const auto& history = session.history();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(std::count_if(history.begin(), history.end(), [](const auto& m) { return m.role == "tool"; }), 1);
  EXPECT_EQ(history.back().content, nlohmann::json("文件是空的"));
  EXPECT_EQ(session.turn_usage.calls, 2u);
  EXPECT_EQ(session.turn_usage.prompt_tokens, 30u);
  EXPECT_EQ(session.last_profile_id, "main");
  EXPECT_FALSE(session.last_system_prompt.empty());
  // The deltas came through the sink as they arrived.
  std::string streamed;
  for (const auto& e : events)
    if (const auto* s = std::get_if<provider::StreamEvent>(&e.value))
      if (const auto* t = std::get_if<provider::StreamEvent::TextDelta>(&s->value)) streamed += t->text;
  EXPECT_EQ(streamed, "文件是空的");
}

TEST_F(StepFixture, AProviderThatAlwaysCallsToolsStopsAtTheRoundCap) {
  for (int i = 0; i < 9; ++i)
    server.push(tool_reply("call_" + std::to_string(i), "read_file", R"({"path":"f)" + std::to_string(i) + R"(.txt"})"));
  auto reply = run();
  ASSERT_TRUE(reply);
  const auto expected = "⚠️ 工具轮次已达上限（8/8 轮），已自动截断。请根据已获取的信息回答，或重新发送消息继续。";
  EXPECT_EQ(*reply, expected);
  EXPECT_EQ(server.requests().size(), 8u);
  EXPECT_EQ(session.history().back().role, "assistant");
  EXPECT_EQ(session.history().back().content, nlohmann::json(expected));
}

ScriptedResponse tool_calls_reply(const std::vector<std::array<std::string, 3>>& calls) {
  nlohmann::json tool_calls = nlohmann::json::array();
  for (std::size_t i = 0; i < calls.size(); ++i)
    tool_calls.push_back({{"index", i}, {"id", calls[i][0]}, {"type", "function"},
                          {"function", {{"name", calls[i][1]}, {"arguments", calls[i][2]}}}});
  return ScriptedResponse::event_stream_chunks({
      data_line({{"choices", {{{"index", 0}, {"delta", {{"tool_calls", tool_calls}}}}}}}),
      data_line({{"choices", nlohmann::json::array()},
                 {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}}),
      "data: [DONE]\n\n",
  });
}
// A reply that calls `read_file` once per path, with ids "{prefix}-{k}".
ScriptedResponse read_calls_reply(const std::string& prefix, const std::vector<std::string>& paths) {
  std::vector<std::array<std::string, 3>> calls;
  for (std::size_t k = 0; k < paths.size(); ++k)
    calls.push_back({prefix + "-" + std::to_string(k), "read_file", nlohmann::json{{"path", paths[k]}}.dump()});
  return tool_calls_reply(calls);
}

// A batch that answers every call "ok" and records `path` as written.
ToolCallServices writing_batch(std::string path) {
  ToolCallServices slots;
  slots.execute_tool_batch = [path = std::move(path)](Session& s, std::span<const chat::ToolCall> calls,
                                                      const ToolRoundContext&) {
    for (const auto& call : calls) {
      chat::ChatMessage message = chat::text_message("tool", "ok");
      message.tool_call_id = call.id;
      s.mutable_history().push_back(std::move(message));
    }
    s.turn_tracking.evidence.written_files.push_back(path);
    return ToolBatchResult{};
  };
  return slots;
}

// A turn of `s` on its own configuration.
ModelStepResult run_own_turn(Session& s, const TurnSink& sink) {
  TurnRequest request;
  request.config = s.config;
  return run_turn_with_context_retry(s, request, "assistant", std::nullopt, std::nullopt, sink,
                                     base::make_cancel_flag(), direct_transport());
}

std::size_t count_messages(const History& history, std::string_view role, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(history.begin(), history.end(), [&](const chat::ChatMessage& m) {
    return m.role == role && m.content == nlohmann::json(text);
  }));
}

TEST_F(StepFixture, TheCallBudgetWarnsOnceThenStopsTheTurn) {
  // The budget is 48 even when less is configured; the warning mark is two thirds of it.
  session.config.task.max_tool_calls_per_turn = 12;
  session.config.task.max_tool_rounds = 20;
  const auto limits = main_loop_round_limits(session.config.task);
  EXPECT_EQ(limits.max_calls, 48u);
  EXPECT_EQ(limits.calls_warning, 32u);
  for (int round = 0; round < 7; ++round) {
    std::vector<std::string> paths;
    for (int k = 0; k < 8; ++k) paths.push_back(fmt::format("r{}-{}.txt", round, k));
    server.push(read_calls_reply("c" + std::to_string(round), paths));
  }
  auto reply = run();
  ASSERT_TRUE(reply);
  const std::string limit = "⚠️ 工具调用已达上限（48/48 次），已自动截断。请根据已获取的信息回答，或重新发送消息继续。";
  EXPECT_EQ(*reply, limit);
  EXPECT_EQ(server.requests().size(), 6u);
  // The hint went in after the fourth round (32 calls), as a user message, once.
  const auto& history = session.history();
  const auto hint = std::find_if(history.begin(), history.end(), [](const chat::ChatMessage& m) {
    return m.role == "user" && m.content_text() && m.content_text()->starts_with("（系统提示：你已经调用了多个工具。");
  });
  ASSERT_NE(hint, history.end());
  EXPECT_EQ(count_messages(history, "user", *hint->content_text()), 1u);
  ASSERT_NE(hint, history.begin());
  EXPECT_EQ(std::prev(hint)->tool_call_id, std::optional<std::string>("c3-7"));
  EXPECT_EQ(history.back().role, "assistant");
  EXPECT_EQ(history.back().content, nlohmann::json(limit));
}

TEST_F(StepFixture, ASevereLoopStopsBeforeTheRepeatedCallsRun) {
  const std::string loop =
      "⚠️ 检测到严重工具循环（重复调用同一工具/参数）。已自动终止本轮，未执行新的高风险操作。请调整策略后重试。";
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rounds;
    std::size_t requests;
    std::size_t ran;
  };
  const std::vector<Case> cases = {
      // The fourth equal call in the turn is one too many.
      {"same call each round", {{"a.txt"}, {"a.txt"}, {"a.txt"}, {"a.txt"}}, 4, 3},
      // Five equal calls in one round are a loop at once.
      {"five in one round", {{"a.txt", "a.txt", "a.txt", "a.txt", "a.txt"}}, 1, 0},
      // Three with two in one round: 1 + 2 + 1 = 4.
      {"spread over rounds", {{"b.txt"}, {"b.txt", "b.txt"}, {"b.txt"}}, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer local;
    Session s;
    s.config = loopback_config(local);
    s.config.task.max_tool_rounds = 20;
    s.conversation_id = "loop";
    s.mutable_history().push_back(chat::text_message("user", "读"));
    for (std::size_t r = 0; r < c.rounds.size(); ++r) local.push(read_calls_reply("r" + std::to_string(r), c.rounds[r]));
    local.push(text_reply("不应到这里"));
    auto reply = run_own_turn(s, sink);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, loop);
    EXPECT_EQ(local.requests().size(), c.requests);
    EXPECT_EQ(count_messages(s.history(), "tool", "工具 `read_file` 在此构建中不可用"), c.ran);
    // Every call of the stopped round is answered with the loop text, then the turn's reply.
    EXPECT_EQ(count_messages(s.history(), "tool", loop), c.rounds.back().size());
    EXPECT_EQ(s.history().back().role, "assistant");
    EXPECT_EQ(s.history().back().content, nlohmann::json(loop));
  }
}

TEST_F(StepFixture, ACallNeedingTheUserIsParkedWithItsAssistantMessageOutOfTheHistory) {
  ToolCallServices slots;
  slots.call_needs_confirmation = [](Session&, const chat::ToolCall& call, const nlohmann::json&) {
    return call.function.name == "write_file";
  };
  ScopedToolServices services(std::move(slots));
  server.push(ScriptedResponse::event_stream_chunks({
      data_line({{"choices",
                  {{{"index", 0},
                    {"delta",
                     {{"tool_calls",
                       {{{"index", 0}, {"id", "r1"}, {"type", "function"}, {"function", {{"name", "read_file"}, {"arguments", "{}"}}}},
                        {{"index", 1}, {"id", "w1"}, {"type", "function"},
                         {"function", {{"name", "write_file"}, {"arguments", "{}"}}}}}}}}}}}}),
      data_line({{"choices", nlohmann::json::array()},
                 {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}}),
      "data: [DONE]\n\n",
  }));
  auto reply = run();
  ASSERT_TRUE(reply);
  EXPECT_EQ(server.requests().size(), 1u) << "a parked call ends the step";
  ASSERT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_EQ(session.pending_tool_calls[0].call_id, "w1");
  ASSERT_TRUE(session.stashed_batch.assistant);
  for (const auto& m : session.history()) EXPECT_FALSE(m.has_tool_calls()) << "the stashed message is out";

  finish_tool_batch(session);
  EXPECT_TRUE(session.pending_tool_calls.empty());
  EXPECT_FALSE(session.stashed_batch.assistant);
  const auto& history = session.history();
  ASSERT_EQ(history.size(), 4u);  // user, assistant(calls), the read result, the interrupted write
  EXPECT_TRUE(history[1].has_tool_calls());
  EXPECT_EQ(history[2].tool_call_id, "r1");
  EXPECT_EQ(history[3].tool_call_id, "w1");
  EXPECT_EQ(history[3].content, nlohmann::json(std::string(kInterruptedCallText)));
}

// A reply that asks for the calls (id, name, arguments) in one chunk, and the batch slot that
// records the ids it was given instead of running them.
auto recording_batch(std::vector<std::string>& ran) {
  return [&ran](Session&, std::span<const chat::ToolCall> calls, const ToolRoundContext&) {
    for (const auto& call : calls) ran.push_back(call.id);
    return ToolBatchResult{};
  };
}

TEST_F(StepFixture, TheFirstPassRefusesParksOrRunsACallAndLeavesTheRestToTheConfirmationRule) {
  ToolCallServices slots;
  // Refuse "x1", park "p1", run "a1" although the confirmation rule would ask; "u1" is undecided.
  slots.first_pass = [](Session&, const chat::ToolCall& call, const nlohmann::json&) -> std::optional<FirstPassOutcome> {
    if (call.id == "x1") return FirstPassOutcome{"未知租户 `acme`", true};
    if (call.id == "p1") return FirstPassOutcome{std::nullopt, true};
    if (call.id == "a1") return FirstPassOutcome{std::nullopt, false};
    return std::nullopt;
  };
  slots.call_needs_confirmation = [](Session&, const chat::ToolCall& call, const nlohmann::json&) {
    return call.id == "a1";
  };
  std::vector<std::string> ran;
  slots.execute_tool_batch = recording_batch(ran);
  ScopedToolServices services(std::move(slots));
  server.push(tool_calls_reply({{"x1", "read_file", R"({"path":"x"})"}, {"p1", "read_file", R"({"path":"p"})"},
                                {"a1", "read_file", R"({"path":"a"})"}, {"u1", "read_file", R"({"path":"u"})"}}));
  ASSERT_TRUE(run());
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "u1"}));
  ASSERT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_EQ(session.pending_tool_calls[0].call_id, "p1");
  EXPECT_EQ(session.stashed_batch.result_call_ids, (std::vector<std::string>{"x1"}));
}

// A call whose arguments are no JSON goes to the batch, which answers it with the parser's error,
// and is never handed to the first pass or the confirmation rule.
TEST_F(StepFixture, ACallWithUnparsableArgumentsGoesToTheBatchNotToTheUser) {
  ToolCallServices slots;
  std::vector<std::string> asked;
  slots.first_pass = [&asked](Session&, const chat::ToolCall& call, const nlohmann::json&) -> std::optional<FirstPassOutcome> {
    asked.push_back(call.id);
    return FirstPassOutcome{std::nullopt, true};
  };
  std::vector<std::string> ran;
  slots.execute_tool_batch = recording_batch(ran);
  ScopedToolServices services(std::move(slots));
  server.push(tool_calls_reply({{"w1", "write_file", R"({"path":"a.txt","content":"x)"}, {"w2", "write_file", ""},
                                {"w3", "write_file", R"({"path":"b.txt","content":"y"})"}}));
  ASSERT_TRUE(run());
  EXPECT_EQ(ran, (std::vector<std::string>{"w1", "w2"}));
  EXPECT_EQ(asked, std::vector<std::string>{"w3"});
  ASSERT_EQ(session.pending_tool_calls.size(), 1u);
  EXPECT_EQ(session.pending_tool_calls[0].call_id, "w3");
}

// A write-scope check with one finding outside the project.
class DriftServices : public SessionServices {
 public:
  std::optional<DriftReport> check_turn_write_scope(Session&) override {
    ++checks;
    return report;
  }
  DriftReport report{{{"/etc/hosts", "outside_project", "项目外的路径", DriftSeverity::Block},
                      {"a.txt", "unplanned_path", "计划外", DriftSeverity::Warning}},
                     2};
  int checks = 0;
};

TEST_F(StepFixture, TheDriftGuardShowsItsSummaryAndFeedsTheModelOnceATurn) {
  auto drift = std::make_shared<DriftServices>();
  session.services = drift;
  ScopedToolServices services(writing_batch("a.txt"));
  server.push(tool_reply("w1", "write_file", R"({"path":"a.txt"})"));
  server.push(tool_reply("w2", "write_file", R"({"path":"b.txt"})"));
  server.push(text_reply("改好了"));
  ASSERT_TRUE(run());
  EXPECT_EQ(drift->checks, 2);
  std::vector<std::string> statuses;
  for (const auto& e : events)
    if (const auto* st = std::get_if<TurnEvent::Status>(&e.value)) statuses.push_back(st->text);
  const auto summary = drift_summary(drift->report);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), summary), 2);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), std::string(kDriftFeedbackSent)), 1);
  auto sorted = drift->report.findings;
  sort_findings(sorted);
  EXPECT_EQ(count_messages(session.history(), "user", drift_feedback(sorted)), 1u);
  // A new user message allows the feedback again.
  reset_turn_tracking(session);
  EXPECT_FALSE(session.turn_tracking.drift_feedback_sent);
}

// A runner whose first run fails the tests and sends the model back, and whose second passes or
// fails another way (two attempts: the repair stops).
class VerifyServices : public SessionServices {
 public:
  VerifyRun run_verification_stages(Session&, const std::filesystem::path&, const verify_loop::VerifyConfig&,
                                    const base::CancelFlag&) override {
    ++runs;
    VerifyPhaseResult result;
    result.phase = VerifyPhase::Test;
    result.command = "python3 -m unittest";
    result.required = true;
    result.exit_code = runs == 1 || stop_second ? 1 : 0;
    result.status = *result.exit_code == 0 ? VerifyStatus::Passed : VerifyStatus::Failed;
    if (result.status == VerifyStatus::Failed) result.fingerprint = fmt::format("test:{}", runs);
    VerifyRun run;
    run.phases.push_back(result);
    run.passed = result.status == VerifyStatus::Passed;
    return run;
  }
  int runs = 0;
  bool stop_second = false;
};

TEST_F(StepFixture, AFailedVerificationStageSendsTheModelBackUntilItPassesOrStops) {
  zelt::testing::ScopedTempDir project;
  zelt::testing::write_file(project / "pelora-verify.toml",
                            "[verify]\nenabled = true\n[verify.test]\nprogram = \"python3\"\nargs = [\"-m\", \"unittest\"]\n");
  for (const bool stop_second : {false, true}) {
    SCOPED_TRACE(stop_second ? "the second run fails too" : "the second run passes");
    ScriptedHttpServer local;
    Session s;
    s.config = loopback_config(local);
    s.config.project_root = project.path().string();
    s.config.permissions.system.shell = true;
    s.conversation_id = "verify";
    s.mutable_history().push_back(chat::text_message("user", "改测试"));
    auto verify = std::make_shared<VerifyServices>();
    verify->stop_second = stop_second;
    s.services = verify;
    ScopedToolServices services(writing_batch("src/a.py"));
    local.push(tool_reply("w1", "write_file", R"({"path":"src/a.py"})"));
    local.push(text_reply("改好了"));
    local.push(text_reply("修好了"));
    auto reply = run_own_turn(s, sink);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "修好了");
    EXPECT_EQ(verify->runs, 2);
    EXPECT_EQ(local.requests().size(), 3u);
    const auto& history = s.history();
    EXPECT_EQ(std::count_if(history.begin(), history.end(),
                            [](const chat::ChatMessage& m) {
                              return m.role == "user" && m.content && m.content->is_string() &&
                                     m.content->get<std::string>().starts_with("(Verify Loop) 测试 failed · exit=Some(1)");
                            }),
              1);
    EXPECT_TRUE(s.turn_tracking.evidence.tests_ran);
    EXPECT_EQ(s.turn_tracking.evidence.tests_passed, !stop_second);
    EXPECT_EQ(s.reviewer.repair_stopped, stop_second);
  }
  // A turn that wrote nothing runs no stage.
  auto verify = std::make_shared<VerifyServices>();
  session.services = verify;
  session.config.project_root = project.path().string();
  session.config.permissions.system.shell = true;
  server.push(text_reply("只是回答"));
  ASSERT_TRUE(run());
  EXPECT_EQ(verify->runs, 0);
}

TEST_F(StepFixture, AParkedGitCommandThatTakesTheRecordFilesIsShownWithItsWarning) {
  ToolCallServices slots;
  slots.call_needs_confirmation = [](Session&, const chat::ToolCall&, const nlohmann::json&) { return true; };
  ScopedToolServices services(std::move(slots));
  server.push(tool_calls_reply({{"g1", "run_shell_command", R"({"command":"git add -A"})"},
                                {"g2", "run_shell_command", R"({"command":"git status"})"}}));
  ASSERT_TRUE(run());
  ASSERT_EQ(session.pending_tool_calls.size(), 2u);
  std::vector<std::string> shown;
  for (const auto& m : session.ui_messages())
    if (m.role == chat::UiRole::System) shown.push_back(m.text);
  EXPECT_EQ(shown, std::vector<std::string>{*git_record_files_warning("git add -A")});
}

TEST_F(StepFixture, ADeclinedPermissionStillCoolingDownIsAnsweredWhenTheBatchCloses) {
  const nlohmann::json dir = {{"path", "/x"}};
  record_access_denial(session.access_declines, "request_directory_access", dir);
  const auto answer = access_cooldown_answer(session.access_declines, "request_directory_access", dir);
  ASSERT_TRUE(answer);
  for (bool park : {false, true}) {
    SCOPED_TRACE(park ? "with a parked call" : "without parked calls");
    ToolCallServices slots;
    slots.call_needs_confirmation = [park](Session&, const chat::ToolCall& call, const nlohmann::json&) {
      return park && call.id == "w1";
    };
    std::vector<std::string> ran;
    slots.execute_tool_batch = recording_batch(ran);
    ScopedToolServices services(std::move(slots));
    server.push(tool_calls_reply({{"d1", "request_directory_access", dir.dump()}, {"w1", "write_file", "{}"}}));
    if (!park) server.push(text_reply("好"));
    session.mutable_history().clear();
    session.mutable_history().push_back(chat::text_message("user", "go"));
    ASSERT_TRUE(run());
    EXPECT_EQ(ran, park ? std::vector<std::string>{} : std::vector<std::string>{"w1"});
    if (park) finish_tool_batch(session);
    const auto& history = session.history();
    const auto at = std::find_if(history.begin(), history.end(),
                                 [](const chat::ChatMessage& m) { return m.tool_call_id == "d1"; });
    ASSERT_NE(at, history.end());
    EXPECT_EQ(at->content, nlohmann::json(*answer));
    EXPECT_TRUE(std::prev(at)->has_tool_calls()) << "the answer follows its assistant message";
    EXPECT_TRUE(session.access_declines.deferred.empty());
  }
}

TEST_F(StepFixture, ACancelMidStreamEndsPromptlyAsCancelledWithTheHistoryUntouched) {
  auto gate = std::make_shared<Gate>();
  server.push(ScriptedResponse::event_stream({
      Chunk{data_line({{"choices", {{{"index", 0}, {"delta", {{"content", "部分"}}}}}}})},
      WaitFor{gate},
      Chunk{"data: [DONE]\n\n"},
  }));
  auto cancel = base::make_cancel_flag();
  std::atomic<std::chrono::steady_clock::time_point::rep> cancelled_at{0};
  std::thread canceller([&] {
    // The server holds the stream open at the gate, so the cancel lands while it runs.
    server.wait_for_requests(1, std::chrono::seconds(5));
    cancelled_at = std::chrono::steady_clock::now().time_since_epoch().count();
    cancel->store(true);
  });
  const auto before = session.history();
  auto reply = run(cancel);
  const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
  canceller.join();
  gate->open();
  EXPECT_LT(std::chrono::steady_clock::duration(ended - cancelled_at.load()), std::chrono::seconds(1));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, provider::ApiError::Kind::Cancelled);
  EXPECT_EQ(provider::fmt_api_error(reply.error()), "已取消");
  EXPECT_EQ(session.history(), before);
}

TEST_F(StepFixture, AStreamErrorComesBackAsItsApiError) {
  server.push(ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  auto reply = run();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, provider::ApiError::Kind::Auth) << provider::fmt_api_error(reply.error());
  EXPECT_EQ(session.history().size(), 1u);
}

// A reply of reasoning alone is the answer: it becomes the content and what the user sees; a reply
// with text keeps its reasoning beside it, and one with neither shows the empty-reply notice.
TEST_F(StepFixture, AReplyOfReasoningAloneAnswersWithItsReasoning) {
  const auto streamed = [](std::string_view reasoning, std::string_view text) {
    nlohmann::json delta = nlohmann::json::object();
    if (!reasoning.empty()) delta["reasoning_content"] = reasoning;
    if (!text.empty()) delta["content"] = text;
    return ScriptedResponse::event_stream_chunks({
        data_line({{"choices", {{{"index", 0}, {"delta", delta}}}}}),
        data_line({{"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}}),
        data_line({{"choices", nlohmann::json::array()},
                   {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}}),
        "data: [DONE]\n\n",
    });
  };
  const std::string empty_notice = empty_reply_notice(session.in_english(), "stop");
  const struct {
    const char* name;
    const char* reasoning;
    const char* text;
    std::string answer;
    std::optional<std::string> kept_reasoning;
  } cases[] = {
      {"reasoning only", "它在嵌套循环里重复分配内存。", "", "它在嵌套循环里重复分配内存。", std::nullopt},
      {"reasoning and blank text", "先想一想", " \n", "先想一想", std::nullopt},
      {"reasoning and text", "先想一想", "答案是 42", "答案是 42", "先想一想"},
      {"nothing", "", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.mutable_history().resize(1);
    session.mutable_ui_messages().clear();
    server.push(streamed(c.reasoning, c.text));
    auto reply = run();
    ASSERT_TRUE(reply) << provider::fmt_api_error(reply.error());
    EXPECT_EQ(*reply, c.answer);
    ASSERT_EQ(session.history().size(), 2u);
    const auto& stored = session.history().back();
    ASSERT_NE(stored.content_text(), nullptr);
    EXPECT_EQ(*stored.content_text(), c.answer);
    EXPECT_EQ(stored.reasoning_content, c.kept_reasoning);
    ASSERT_FALSE(session.ui_messages().empty());
    const auto& shown = session.ui_messages().back();
    EXPECT_EQ(shown.text, c.answer.empty() ? empty_notice : c.answer);
    EXPECT_EQ(shown.reasoning, c.kept_reasoning);
  }
}

TEST_F(StepFixture, APendingNoticeGoesToTheUiListBeforeTheRequest) {
  session.pending_notice = "⚠ 注意";
  server.push(text_reply("好"));
  ASSERT_TRUE(run());
  ASSERT_GE(session.ui_messages().size(), 2u);
  EXPECT_EQ(session.ui_messages()[0].text, "⚠ 注意");
  EXPECT_EQ(session.ui_messages()[0].role, chat::UiRole::System);
  EXPECT_FALSE(session.pending_notice);
}

TEST_F(StepFixture, EveryToolRoundFirstTakesInTheDelegationResultsThatAreDue) {
  // An earlier delegation's call, still answered by its placeholder.
  chat::ChatMessage delegate = chat::text_message("assistant", "");
  delegate.tool_calls = std::vector<chat::ToolCall>{{"deleg_1", "function", {"delegate_to_agent", "{}", {}}}};
  chat::ChatMessage placeholder = chat::text_message("tool", "__DELEGATION__:coder");
  placeholder.tool_call_id = "deleg_1";
  session.mutable_history().push_back(delegate);
  session.mutable_history().push_back(placeholder);
  ToolCallServices services;
  // The result arrives while the first round runs.
  services.after_round = [](Session& s) {
    if (s.pending_delegation_deliveries.empty())
      s.pending_delegation_deliveries.push_back({"coder", "Coder", "deleg_1", "✅ 委派结果", 0, 0, 0});
  };
  ScopedToolServices installed(std::move(services));
  server.push(tool_reply("call_1", "read_file", R"({"path":"a.txt"})"));
  server.push(text_reply("好了"));
  ASSERT_TRUE(run());
  ASSERT_EQ(server.requests().size(), 2u);
  const auto delegation_answer = [&](std::size_t request) {
    for (const auto& message : request_messages(request))
      if (message.value("tool_call_id", "") == "deleg_1") return message.at("content");
    return nlohmann::json();
  };
  EXPECT_EQ(delegation_answer(0), "__DELEGATION__:coder");
  EXPECT_EQ(delegation_answer(1), "✅ 委派结果") << "delivered before the second round's request";
  EXPECT_TRUE(session.pending_delegation_deliveries.empty());
}

// The whole road through the session actor: StartTurn on a real driver thread streams into the
// live state and ends with the reply and TurnDone.
TEST(ModelStepDriver, StartTurnEndsWithTheModelsReplyAndTurnDone) {
  ScriptedHttpServer server;
  server.push(tool_reply("call_1", "read_file", R"({"path":"a.txt"})"));
  server.push(text_reply("完成"));
  Session session;
  session.config = loopback_config(server);
  session.conversation_id = "c1";
  StartTurn turn;
  turn.text = "读 a.txt";
  auto run = testing::run_driver(std::move(session), testing::commands_of(std::move(turn)));
  ASSERT_TRUE(run.session);
  bool done = false;
  for (const auto& e : run.events) {
    if (const auto* error = std::get_if<ErrorEvent>(&e)) ADD_FAILURE() << error->code << ": " << error->message;
    if (std::holds_alternative<TurnDone>(e)) done = true;
  }
  EXPECT_TRUE(done);
  ASSERT_EQ(server.requests().size(), 2u);
  const auto& history = run.session->history();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.front().content, nlohmann::json("读 a.txt"));
  EXPECT_EQ(history.back().content, nlohmann::json("完成"));
  EXPECT_EQ(run.session->ui_messages().back().text, "完成");
}

}  // namespace
}  // namespace zelt::session
