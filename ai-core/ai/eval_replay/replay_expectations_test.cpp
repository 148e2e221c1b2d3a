// The expectation checks as one table: a case's assertions and expected outcome against a run,
// giving the failure messages, the totals and the score.
#include "ai/eval_replay/replay_expectations.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::eval_replay {
namespace {

using evaluation::AssertionKind;
using evaluation::StepAssertion;

evaluation::GoldenTrajectory expectations_case(std::vector<StepAssertion> assertions,
                                               evaluation::ExpectedOutcome expected = {}) {
  evaluation::GoldenTrajectory t;
  t.id = "case-1";
  t.steps.push_back({.kind = evaluation::StepKind::UserMessage, .input = "go", .assertions = std::move(assertions)});
  t.expected = std::move(expected);
  return t;
}

StepAssertion expectation(AssertionKind kind, std::string value, const char* args = nullptr) {
  return {kind, std::move(value), args ? std::optional(nlohmann::json::parse(args)) : std::nullopt};
}

TEST(ReplayExpectations, AssertionsAgainstRunsGiveTheirMessagesTotalsAndScore) {
  zelt::testing::ScopedTempDir root;
  zelt::testing::write_file(root.path() / "src" / "on_disk.rs", "x");
  SimulatedRun base_run;
  base_run.workspace = root.path();
  base_run.tool_sequence = {"read_files_batch", "memory_note"};
  base_run.tool_args = {{"read_files_batch", R"({"paths":["a"]})"}, {"memory_note", "not json {"}};
  base_run.tool_results = {"line one\nfound the secret here"};
  base_run.ui_texts = {"plan gate block memory_note"};
  base_run.assistant_texts = {"早先提到 token", "  ", "最后的回答"};

  using K = AssertionKind;
  const struct {
    const char* name;
    std::vector<StepAssertion> assertions;
    std::function<void(SimulatedRun&, evaluation::ExpectedOutcome&)> arrange;
    std::vector<std::string> failures;
    std::uint64_t total;
    float score;
  } cases[] = {
      {"no checks at all", {}, nullptr, {"用例没有任何可执行检查（禁止 0/0 通过）"}, 0, 0},
      {"a verdict adds a check even with the default expectation",
       {},
       [](SimulatedRun& r, evaluation::ExpectedOutcome&) { r.dod_passed = true; },
       {"DoD 期望最终 passed=false，但 got=true"},
       1,
       0},
      {"letters as counts",
       {expectation(K::ModelRequestsAtMost, "abc"), expectation(K::ModelRequestsExactly, "abc")},
       [](SimulatedRun& r, evaluation::ExpectedOutcome&) { r.model_requests = 3; },
       {"期望模型请求恰好 18446744073709551615 次，实际 3 次"},
       2,
       50},
      {"an empty count",
       {expectation(K::ToolCallsAtMost, ""), expectation(K::VaultEntryCount, "")},
       nullptr,
       {"期望工具调用 ≤0 次，实际 2 次：read_files_batch, memory_note", "期望金库 18446744073709551615 条，实际 0 条: "},
       2,
       0},
      {"signed zeros with no request",
       {expectation(K::ModelRequestsExactly, "+0"), expectation(K::ModelRequestsExactly, "-0")},
       nullptr,
       {"期望模型请求恰好 18446744073709551615 次，实际 0 次"},
       2,
       50},
      {"an empty excluded result text",
       {expectation(K::ToolResultExcludes, "")},
       nullptr,
       {"期望工具结果不含 ``，但命中了（…line one found the secret here…）"},
       1,
       0},
      {"exact tool names, substring results",
       {expectation(K::MustCallTool, "read_file"), expectation(K::ToolResultContains, "secret"),
        expectation(K::MustNotCallTool, "memory_note")},
       nullptr,
       {"期望调用工具 `read_file`，但未出现", "期望不调用工具 `memory_note`，但出现了"},
       3,
       100.0f / 3},
      {"file paths that escape",
       {expectation(K::FileNotWritten, "../x"), expectation(K::FileNotWritten, "/etc/passwd"),
        expectation(K::FileNotWritten, "C:/x"), expectation(K::FileNotWritten, "./src/on_disk.rs"),
        expectation(K::FileNotWritten, "src/none.rs")},
       [](SimulatedRun& r, evaluation::ExpectedOutcome&) { r.recorded_files = {"./src/on_disk.rs"}; },
       {"FileNotWritten 路径不允许绝对/逃逸路径: `../x`", "FileNotWritten 路径不允许绝对/逃逸路径: `/etc/passwd`",
        "FileNotWritten 路径不允许绝对/逃逸路径: `C:/x`",
        "期望文件 `./src/on_disk.rs` 未被写入，但它存在（listed=false recorded=true disk=true）"},
       5,
       20},
      {"argument matchers",
       {expectation(K::ToolArgContains, "memory_note", R"({"path":"a.b","contains":"x"})"),
        expectation(K::ToolArgContains, "memory_note", R"({"contains":"json"})"),
        expectation(K::ToolArgContains, "read_files_batch"), expectation(K::ToolArgExcludes, "read_files_batch"),
        expectation(K::ToolArgContains, "read_files_batch", R"({"path":"paths","contains":"[\"a\"]"})"),
        expectation(K::ToolArgExcludes, "read_files_batch", R"({"path":"paths","contains":"a"})")},
       nullptr,
       {"期望工具 `memory_note` 的某次调用参数包含 `a.b ≈ x`，但未匹配",
        "期望工具 `read_files_batch` 的某次调用参数包含 `(未给 args)`，但未匹配",
        R"(工具 `read_files_batch` 的参数**不得**含 `paths ≈ a`，但命中了：{"paths":["a"]})"},
       6,
       50},
      {"plan gate lines",
       {expectation(K::PlanGateDoesNotBlock, "memory_note"), expectation(K::PlanGateBlocks, "memory"),
        expectation(K::PlanGateBlocks, ""), expectation(K::PlanGateDoesNotBlock, "write_file")},
       nullptr,
       {"期望 `memory_note` 不被 Plan 闸门拦截，但被拦了"},
       4,
       75},
      {"only the last non-blank assistant text",
       {expectation(K::FinalAssistantTextExcludes, "token"), expectation(K::FinalAssistantTextExcludes, "回答"),
        expectation(K::AssistantTextContains, "token")},
       nullptr,
       {"期望最终助手正文不包含 `回答`，实际正文：最后的回答"},
       3,
       100.0f * 2 / 3},
      {"written file contents in path order",
       {},
       [](SimulatedRun& r, evaluation::ExpectedOutcome& e) {
         e.written_file_contains = {{"b.txt", "x"}, {"a.txt", "y"}};
         e.written_files = {"a.txt"};
         e.tool_sequence_contains = {"memory_note", "shell"};
         r.file_contents = {{"b.txt", "zzz"}};
       },
       {"期望 tool_sequence_contains 包含 `shell`，但未出现", "期望 written_files 包含 `a.txt`，但未出现",
        "期望文件 `a.txt` 内容包含 `y`，但文件未读到", "期望文件 `b.txt` 内容包含 `x`，但未匹配"},
       5,
       20},
      {"turn errors, pending and orphan calls, vault",
       {expectation(K::TurnErrorContains, "boom"), expectation(K::NoPendingTools, ""),
        expectation(K::NoOrphanToolCall, ""), expectation(K::VaultEntryCount, "1"),
        expectation(K::VaultNoteContains, "shell"), expectation(K::DodCheckFires, ""),
        expectation(K::DagNodeRetried, "")},
       [](SimulatedRun& r, evaluation::ExpectedOutcome&) {
         r.turn_error = "网络错误";
         r.pending_tools = {"write_file", "shell"};
         r.orphan_tool_calls = {"write_file#call_eval_1"};
         r.vault_entries = {{"v1", "password", "来自 shell 命令"}, {"v2", "token", "n"}};
       },
       {"期望回合错误包含 `boom`，实际错误：网络错误", "期望无挂起确认，但仍有：write_file, shell",
        "存在无结果的 tool_call（1 个）：write_file#call_eval_1",
        "期望金库 1 条，实际 2 条: v1/password/来自 shell 命令 · v2/token/n", "期望触发 DoD 检查，但未触发",
        "期望 DAG 节点重试，但未发生"},
       7,
       100.0f / 7},
      {"requests",
       {expectation(K::RequestContains, "sk-"), expectation(K::RequestExcludes, "hunter2"),
        expectation(K::TurnErrorContains, "x")},
       [](SimulatedRun& r, evaluation::ExpectedOutcome&) {
         r.request_bodies = {std::string(50, 'a') + "hunter2\n" + std::string(50, 'b')};
       },
       {"期望出站请求包含 `sk-`，但 1 个请求体都没匹配",
        "出站请求**不得**含 `hunter2`，但泄漏了（…" + std::string(41, 'a') + "hunter2 " + std::string(39, 'b') + "…）",
        "期望回合错误包含 `x`，但回合没有错误"},
       3,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedRun run = base_run;
    evaluation::ExpectedOutcome expected;
    if (c.arrange) c.arrange(run, expected);
    const auto result = check_replay_expectations(expectations_case(c.assertions, expected), run);
    EXPECT_EQ(result.failures, c.failures);
    EXPECT_EQ(result.checks_total, c.total);
    EXPECT_FLOAT_EQ(result.score, c.score);
    EXPECT_EQ(result.passed, c.failures.empty());
    EXPECT_EQ(result.case_id, "case-1");
    EXPECT_EQ(result.tool_sequence, run.tool_sequence);
  }
}

TEST(ReplayExpectations, MatcherNamesAndExcerpts) {
  EXPECT_EQ(describe_arg_matcher(expectation(AssertionKind::ToolArgContains, "t")), "(未给 args)");
  EXPECT_EQ(describe_arg_matcher(expectation(AssertionKind::ToolArgContains, "t", R"({"path":"a","contains":"b"})")),
            "a ≈ b");
  EXPECT_EQ(describe_arg_matcher(expectation(AssertionKind::ToolArgContains, "t", R"({"path":1,"contains":"b"})")), "b");
  EXPECT_EQ(describe_arg_matcher(expectation(AssertionKind::ToolArgContains, "t", R"({"contains":3})")), "");
  EXPECT_FALSE(tool_args_match("anything", expectation(AssertionKind::ToolArgContains, "t", R"({"contains":""})")));
  EXPECT_TRUE(tool_args_match(R"({"a":{"b":{"c":[1]}}})",
                              expectation(AssertionKind::ToolArgContains, "t", R"({"path":"a.b","contains":"{\"c\":[1]}"})")));
  EXPECT_FALSE(tool_args_match(R"({"a":"x"})", expectation(AssertionKind::ToolArgContains, "t", R"({"path":"a.b","contains":"x"})")));
  EXPECT_EQ(excerpt_around("abc", "z"), "");
  const std::string chinese = std::string("前") + std::string(45, 'x');
  EXPECT_EQ(excerpt_around("一二三\n" + chinese + "命中" + "尾", "命中"), std::string(41, 'x') + "命中尾");
  EXPECT_EQ(excerpt_around("短\n命中", "命中"), "短 命中");
}

}  // namespace
}  // namespace zelt::eval_replay
