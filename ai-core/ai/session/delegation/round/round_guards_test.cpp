#include "ai/session/delegation/round/round_guards.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelt::delegation {
namespace {

using json = nlohmann::json;

chat::ToolCall call(std::string name, std::string arguments) {
  chat::ToolCall c;
  c.id = "call_" + name;
  c.function.name = std::move(name);
  c.function.arguments = std::move(arguments);
  return c;
}

TEST(ReadOnlyRulesTest, CountingAndConfirmationJudgeMergedToolsByTheirAction) {
  const struct {
    const char* tool;
    json arguments;
    bool counts;
    bool runs_alone;  // without confirmation while automatic writes are off
  } cases[] = {
      {"read_file", {{"path", "a.md"}}, true, true},
      {"read_files_batch", {{"paths", {"a", "b"}}}, true, true},
      {"web_search", {{"query", "x"}}, true, true},
      {"git", {{"action", "log"}}, true, true},
      {"git", {{"action", "init"}}, false, false},
      {"git_diff", json::object(), true, true},
      {"git_init", json::object(), false, false},
      {"git", json::object(), false, false},
      {"notebook", {{"action", "summary"}}, true, true},
      {"notebook", {{"action", "run_cell"}}, true, false},
      {"notebook_set_cell", json::object(), true, false},
      {"memory_admin", {{"action", "status"}}, true, true},
      {"memory_admin", {{"action", "manage"}, {"sub_action", "list"}}, true, true},
      {"memory_admin", {{"action", "manage"}, {"sub_action", "delete"}}, true, false},
      {"write_file", {{"path", "a.md"}}, false, false},
      {"run_shell_command", {{"command", "ls"}}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    EXPECT_EQ(counts_as_read_only_call(c.tool, c.arguments), c.counts);
    EXPECT_EQ(runs_without_confirmation(c.tool, c.arguments, false), c.runs_alone);
    EXPECT_TRUE(runs_without_confirmation(c.tool, c.arguments, true));
  }
}

TEST(ReadTargetsTest, EachReadingCallGivesItsTargets) {
  const std::vector<chat::ToolCall> calls = {
      call("search", R"({"query":"todo","path":"src"})"),
      call("search", R"({"action":"files","query":"*.md"})"),
      call("memory_fetch", R"({"memory_id":7})"),
      call("memory_fetch", R"({"hash":"ab12"})"),
      call("read_file", R"({"path":"a.md"})"),
      call("read_files_batch", R"({"paths":["b.md","c.md"]})"),
      call("list_directory", R"({"path":"src"})"),
      call("get_diagnostics", R"({"path":"main.cpp"})"),
      call("write_file", R"({"path":"a.md","content":"x"})"),
      call("read_file", "{broken"),
  };
  EXPECT_EQ(read_targets_of_calls(calls),
            (std::vector<std::string>{"search:content:todo@src", "search:files:*.md@", "memory_fetch:7",
                                      "memory_fetch:hash=ab12", "read_file:a.md", "read_file:b.md", "read_file:c.md",
                                      "list_directory:src", "get_diagnostics"}));
}

TEST(ProgressTrackerTest, FreshTargetsWithoutNewResultsWarnInTheThirdRoundAndStopInTheSixth) {
  ProgressTracker tracker;
  std::vector<ProgressVerdict> verdicts;
  for (int round = 1; round <= 6; ++round) {
    const std::vector<std::string> targets = {"read_file:f" + std::to_string(round)};
    verdicts.push_back(update_progress_tracker(tracker, false, targets));
  }
  EXPECT_EQ(verdicts, (std::vector<ProgressVerdict>{ProgressVerdict::Nothing, ProgressVerdict::Nothing,
                                                    ProgressVerdict::Warn, ProgressVerdict::Nothing,
                                                    ProgressVerdict::Nothing, ProgressVerdict::Stop}));
  EXPECT_EQ(no_progress_stop_text(tracker, false),
            "⚠️ 子 Agent 连续 6 轮工具调用没有任何新信息或写入，判定为原地空转，已停止。");
}

TEST(ProgressTrackerTest, RepeatedReadsOfOneTargetWarnAtTheThirdRepeatAndStopAtTheFifth) {
  ProgressTracker tracker;
  const std::vector<std::string> target = {"read_file:a.md"};
  tracker.new_info_count = 1;  // the first read brings something new
  EXPECT_EQ(update_progress_tracker(tracker, false, target), ProgressVerdict::Nothing);
  std::vector<ProgressVerdict> verdicts;
  for (int repeat = 1; repeat <= 5; ++repeat) verdicts.push_back(update_progress_tracker(tracker, false, target));
  EXPECT_EQ(verdicts, (std::vector<ProgressVerdict>{ProgressVerdict::Nothing, ProgressVerdict::Nothing,
                                                    ProgressVerdict::Warn, ProgressVerdict::Nothing,
                                                    ProgressVerdict::Stop}));
  EXPECT_EQ(tracker.repeat_rounds, 4u);
  EXPECT_EQ(no_progress_stop_text(tracker, false),
            "⚠️ 子 Agent 连续 4 轮只重复读取已经读过的文件/检索目标，没有产生新信息，已停止。");
  EXPECT_EQ(no_progress_stop_text(tracker, true),
            "⚠️ Delegated agent only re-read files/search targets already covered for 4 consecutive tool rounds; "
            "stopped as a no-progress loop.");
}

TEST(ProgressTrackerTest, AWriteResetsTheCountersAndTheWarning) {
  ProgressTracker tracker;
  for (int round = 0; round < 3; ++round) update_progress_tracker(tracker, false, {});
  ASSERT_TRUE(tracker.warned);
  EXPECT_EQ(no_progress_warning_text(tracker, false),
            "（系统指令：最近 3 轮工具调用没有产生新信息，也没有写入。请停止重复检索，直接落盘/验证，或说明卡点。）");
  tracker.seen_targets["read_file:a"] = 3;
  EXPECT_EQ(update_progress_tracker(tracker, true, {}), ProgressVerdict::Nothing);
  EXPECT_EQ(tracker.stagnant_rounds, 0u);
  EXPECT_EQ(tracker.repeat_rounds, 0u);
  EXPECT_FALSE(tracker.warned);
  EXPECT_TRUE(tracker.seen_targets.empty());
}

// One tool round as the tracker is fed it: new distinct results, a call with effects, targets.
struct ProgressTrackerRound {
  std::uint64_t new_info = 0;
  bool side_effect = false;
  std::vector<std::string> targets;
};

TEST(ProgressTrackerTest, EdgeRoundsWarnOnceStopAndResetAsTheCountsSay) {
  using V = ProgressVerdict;
  const ProgressTrackerRound same_two{1, false, {"read_file:a", "read_file:b"}};
  const ProgressTrackerRound known_nothing_new{0, false, {"read_file:a"}};
  const auto fresh_file = [](int n) { return ProgressTrackerRound{0, false, {"read_file:f" + std::to_string(n)}}; };
  const struct {
    const char* name;
    std::vector<ProgressTrackerRound> rounds;
    std::vector<ProgressVerdict> verdicts;
    std::uint64_t stagnant, repeat;
    std::size_t targets_left;
  } cases[] = {
      {"new files, results already seen: warn after the third, stop after the sixth",
       {fresh_file(1), fresh_file(2), fresh_file(3), fresh_file(4), fresh_file(5), fresh_file(6)},
       {V::Nothing, V::Nothing, V::Warn, V::Nothing, V::Nothing, V::Stop}, 6, 0, 6},
      {"the same two files: repeated from the third round, warn at 2, stop at 4",
       {same_two, same_two, same_two, same_two, same_two, same_two},
       {V::Nothing, V::Nothing, V::Nothing, V::Warn, V::Nothing, V::Stop}, 4, 4, 2},
      {"a write resets everything, the remembered targets too",
       {fresh_file(1), fresh_file(2), fresh_file(3), {0, true, {"read_file:f1"}}},
       {V::Nothing, V::Nothing, V::Warn, V::Nothing}, 0, 0, 0},
      {"the warning comes once until progress, then again",
       {fresh_file(1), fresh_file(2), fresh_file(3), fresh_file(4), {1, false, {"read_file:new"}}, fresh_file(5),
        fresh_file(6), fresh_file(7)},
       {V::Nothing, V::Nothing, V::Warn, V::Nothing, V::Nothing, V::Nothing, V::Nothing, V::Warn}, 3, 0, 8},
      {"known targets without new results stagnate without repeating at first",
       {{1, false, {"read_file:a"}}, known_nothing_new, known_nothing_new},
       {V::Nothing, V::Nothing, V::Nothing}, 2, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressTracker tracker;
    std::vector<ProgressVerdict> verdicts;
    for (const auto& round : c.rounds) {
      tracker.new_info_count += round.new_info;
      verdicts.push_back(update_progress_tracker(tracker, round.side_effect, round.targets));
    }
    EXPECT_EQ(verdicts, c.verdicts);
    EXPECT_EQ(tracker.stagnant_rounds, c.stagnant);
    EXPECT_EQ(tracker.repeat_rounds, c.repeat);
    EXPECT_EQ(tracker.seen_targets.size(), c.targets_left);
  }
}

TEST(ProgressTrackerTest, ResetStartsTheTrackingAfresh) {
  ProgressTracker tracker;
  tracker.seen_result_digests = {"d1"};
  tracker.new_info_count = 3;
  const std::vector<std::string> one_file = {"read_file:a"};
  for (int round = 0; round < 4; ++round) (void)update_progress_tracker(tracker, false, one_file);
  ASSERT_TRUE(tracker.warned);
  reset_delegate_tracker(tracker);
  EXPECT_EQ(tracker, ProgressTracker{});
}

TEST(RoundCountersTest, TheCallBudgetGivesTheWarningMarkAndCountsSinceTheResume) {
  config::AgentTaskSettings settings;
  ActiveDelegation delegation;
  const struct {
    std::uint64_t budget, calls, warn;
    session::RoundGuardOutcome::Kind kind;
  } cases[] = {
      {10, 5, 6, session::RoundGuardOutcome::Kind::Continue},
      {10, 6, 6, session::RoundGuardOutcome::Kind::Warn},
      {10, 10, 6, session::RoundGuardOutcome::Kind::CallLimit},
      {2, 2, 2, session::RoundGuardOutcome::Kind::CallLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget * 100 + c.calls);
    delegation.max_tool_calls = c.budget;
    delegation.calls_at_resume_start = 4;
    delegation.total_tool_calls = 4 + c.calls;
    const auto limits = delegation_round_limits(delegation, settings);
    EXPECT_EQ(limits.calls_warning, c.warn);
    const auto counters = delegation_round_counters(delegation);
    EXPECT_EQ(counters.calls, c.calls);
    EXPECT_EQ(session::check_tool_round_counters(limits, counters, "").kind, c.kind);
  }
  delegation.calls_at_resume_start = 99;
  EXPECT_EQ(delegation_round_counters(delegation).calls, 0u);
}

TEST(FinalAnswerTest, GuardsEmptyRepliesAndSettlementDecideTheOutcome) {
  config::AgentTaskSettings settings;
  const struct {
    const char* name;
    std::string task;
    std::optional<std::string> text;
    std::uint64_t rounds, limit, calls;
    bool unsettled;
    std::optional<std::string> guard;  // a guard message, else the end below
    DelegationEnd end;
    std::string detail, title;
  } cases[] = {
      {"a claim without evidence", "修改 config.toml 的端口", "已完成", 0, 3, 0, false, std::string(kEvidenceGuardText),
       DelegationEnd::Completed, "", ""},
      {"guard rounds used up", "修改 config.toml 的端口", "已完成", 2, 3, 0, false, std::nullopt, DelegationEnd::Failed,
       "委派未实际执行任务（守卫轮次用尽：无工具调用且回复疑似声称完成/拒绝）", "委派 coder 未执行即结束"},
      {"no action verb", "看看 config.toml 里写了什么", "已完成", 0, 3, 0, false, std::nullopt,
       DelegationEnd::Completed, "已完成", "委派给 程序员 完成"},
      {"an empty reply", "看看 config.toml", std::nullopt, 0, 3, 0, false, std::nullopt, DelegationEnd::Failed,
       "委派未产生任何输出（空回复）。", "委派 coder 失败"},
      {"an open work item with calls", "看看 config.toml", "端口是 8080", 0, 3, 4, true, std::nullopt,
       DelegationEnd::StoppedByLimit, "端口是 8080", "委派给 程序员 未完成（可 resume 续跑）"},
      {"an open work item without calls", "看看 config.toml", "端口是 8080", 0, 3, 0, true, std::nullopt,
       DelegationEnd::Failed, "端口是 8080", "委派给 程序员 失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveDelegation delegation;
    delegation.agent_id = "coder";
    delegation.agent_name = "程序员";
    delegation.task = c.task;
    delegation.tool_rounds = c.rounds;
    delegation.max_tool_rounds = c.limit;
    delegation.total_tool_calls = c.calls;
    const auto decision = judge_final_answer(delegation, settings, c.text, c.unsettled);
    if (c.guard) {
      ASSERT_TRUE(std::holds_alternative<FinalAnswerGuard>(decision));
      EXPECT_EQ(std::get<FinalAnswerGuard>(decision).message, *c.guard);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<FinalAnswerEnd>(decision));
    const auto& end = std::get<FinalAnswerEnd>(decision);
    EXPECT_EQ(end.end, c.end);
    EXPECT_EQ(end.detail, c.detail);
    EXPECT_EQ(end.title, c.title);
  }
}

}  // namespace
}  // namespace zelt::delegation
