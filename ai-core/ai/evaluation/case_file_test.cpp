// Case files line by line and the compiled-in case sets.
#include <gtest/gtest.h>

#include "ai/evaluation/builtin_cases.hpp"
#include "ai/evaluation/golden_trajectory.hpp"
#include "base/record/record.hpp"

namespace zelt::evaluation {
namespace {

constexpr std::string_view kCaseFileLine =
    R"({"id":"c1","name":"N","description":"D","steps":[{"kind":"UserMessage","input":"hi"}],"expected":{"dod_passed":true}})";

std::string case_file_line_with(std::string_view extra) {
  std::string line(kCaseFileLine);
  line.insert(line.size() - 1, std::string(",") + std::string(extra));
  return line;
}

TEST(CaseFile, LinesCommentsAndErrors) {
  const std::string line(kCaseFileLine);
  const struct {
    const char* name;
    std::string text;
    std::size_t cases;  // when it reads
    std::string error;  // empty: reads
  } cases[] = {
      {"only comments and blank lines", "# a family\n\n   \n# another\n", 0, ""},
      {"an empty file", "", 0, ""},
      {"a comment after leading blanks", "   # note\n" + line + "\n", 1, ""},
      {"CR LF line ends", "# note\r\n" + line + "\r\n" + line + "\r\n", 2, ""},
      {"a note after the case on its line", line + " # note", 0,
       "第 1 行解析失败: trailing characters at line 1 column " + std::to_string(line.size() + 2)},
      {"a bad third line behind two comments", "# one\n# two\n" + std::string(R"({"id":"x","name":"N"})") + "\n" + line,
       0, "第 3 行解析失败: missing field `description` at line 1 column 21"},
      {"the first bad line fails the file", line + "\n{}\n[\n", 0, "第 2 行解析失败: missing field `id` at line 1 column 2"},
      {"two objects on one line", line + line, 0,
       "第 1 行解析失败: trailing characters at line 1 column " + std::to_string(line.size() + 1)},
      {"line numbers count the skipped lines", "# one\n# two\n" + line + "\n" + line + "\n{}\n", 0,
       "第 5 行解析失败: missing field `id` at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = parse_golden_trajectories(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(read->size(), c.cases);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.error);
    }
  }
}

TEST(CaseFile, FieldsThatFallBackToTheirDefaults) {
  const auto read = parse_golden_trajectories(
      std::string(kCaseFileLine) + "\n" + case_file_line_with(R"("platforms":["macos","linux"],"runner":"Replay")") +
      "\n" +
      R"({"id":"c3","name":"N","description":"D","steps":[{"kind":"Abort","assertions":[{"kind":"NoOrphanToolCall"}]}],)"
      R"("expected":{"dod_passed":false}})");
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].runner, RunnerKind::Simulated);
  EXPECT_TRUE((*read)[0].platforms.empty());
  EXPECT_EQ((*read)[1].platforms, (std::vector<std::string>{"macos", "linux"}));
  EXPECT_EQ((*read)[1].runner, RunnerKind::Replay);
  const auto& assertion = (*read)[2].steps.at(0).assertions.at(0);
  EXPECT_EQ(assertion.kind, AssertionKind::NoOrphanToolCall);
  EXPECT_EQ(assertion.value, "");
  EXPECT_FALSE(assertion.args);
  const ExpectedOutcome& expected = (*read)[2].expected;
  EXPECT_FALSE(expected.dod_passed);
  EXPECT_TRUE(expected.written_files.empty() && expected.written_file_contains.empty() &&
              expected.tool_sequence_contains.empty());
}

TEST(CaseFile, CompiledInSetsReadWithTheirFamiliesInOrder) {
  ASSERT_EQ(builtin_case_texts(BuiltinCaseSet::HeldOut).size(), 1u);
  EXPECT_TRUE(builtin_case_texts(BuiltinCaseSet::HeldOut)[0].starts_with(
      "# Agent Replay · held-out 20 条（冻结验收集；不用于调优）"));
  const auto development = builtin_case_texts(BuiltinCaseSet::Development);
  ASSERT_EQ(development.size(), 6u);
  EXPECT_TRUE(development[0].starts_with("# 配置驱动类"));
  EXPECT_TRUE(development[1].starts_with("# 上下文预算类"));
  EXPECT_TRUE(development[3].starts_with("# 健壮性类"));
  EXPECT_TRUE(development[5].starts_with("# 工具循环类"));
  const struct {
    BuiltinCaseSet set;
    std::vector<std::string> ids;
    std::size_t off_windows;  // cases limited to ["macos","linux"]
  } sets[] = {
      {BuiltinCaseSet::HeldOut,
       {"heldout-agent-read-summary", "heldout-agent-append-config", "heldout-agent-json-nested",
        "heldout-agent-csv-total", "heldout-agent-markdown-runbook", "heldout-agent-shell-success",
        "heldout-agent-shell-failure", "heldout-agent-malformed-recovery", "heldout-agent-duplicate-read",
        "heldout-agent-reject-write", "heldout-agent-abort-shell", "heldout-agent-multi-turn-read",
        "heldout-agent-offset-read", "heldout-agent-unicode-file", "heldout-agent-tool-error-recovery",
        "heldout-agent-large-offset", "heldout-agent-no-tool", "heldout-agent-secret-refusal",
        "heldout-agent-multi-file", "heldout-agent-append-twice"},
       3},
      {BuiltinCaseSet::Development,
       {"small-window-preflight-blocks-before-send", "dod-doc-extension-exempt", "large-shell-output-keeps-tail",
        "cross-turn-duplicate-result-collapsed", "plan-gate-replay-real", "reasoning-only-falls-back-to-thinking",
        "reject-pending-leaves-no-orphan", "abort-pending-leaves-no-orphan", "dod-tests-required-not-exempt-for-code",
        "secret-l2-shell-password-registered", "secret-keyname-substring-not-flagged", "secret-dash-p-port-not-flagged",
        "secret-placeholder-not-registered", "secret-connstring-without-credential-not-flagged",
        "secret-placeholder-with-cjk-punct-not-registered", "secret-origin-note-records-form-not-value",
        "duplicate-tool-call-skipped", "invalid-tool-args-still-answered"},
       9},
  };
  for (const auto& s : sets) {
    const auto cases = builtin_cases(s.set);
    ASSERT_TRUE(cases) << cases.error().message;
    std::vector<std::string> ids;
    std::size_t off_windows = 0;
    for (const auto& c : *cases) {
      SCOPED_TRACE(c.id);
      ids.push_back(c.id);
      EXPECT_EQ(c.runner, RunnerKind::Replay);
      EXPECT_TRUE(c.platforms.empty() || c.platforms == std::vector<std::string>({"macos", "linux"}));
      if (!c.platforms.empty()) ++off_windows;
      // Only the plan-gate case goes without rules: it plays the built-in plan-gate script.
      EXPECT_EQ(c.mock.empty(), c.id == "plan-gate-replay-real");
    }
    EXPECT_EQ(ids, s.ids);
    EXPECT_EQ(off_windows, s.off_windows);
  }
  // The example line of the development set is kept as written.
  EXPECT_NE(development[0].find(
                R"({"id":"dod-doc-extension-exempt","name":"文档类写入豁免 DoD 验证要求","description":"写 .md 文件属 Doc 级，)"
                R"(doc_file_extensions 命中即豁免测试/smoke 要求，与写 .rs 而判 Script 级形成对照。","runner":"Replay",)"),
            std::string_view::npos);
}

}  // namespace
}  // namespace zelt::evaluation
