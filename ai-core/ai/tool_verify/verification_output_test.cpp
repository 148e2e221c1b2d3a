#include "ai/tool_verify/verification_output.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelt::verify {
namespace {

TEST(ExitCode, FirstMarkedLineDecides) {
  const struct {
    const char* output;
    std::optional<std::int32_t> code;
  } cases[] = {
      {"exit_code: 0", 0},
      {"noise\n   exit=3  \nexit_code: 0", 3},
      {"exit status: -2", -2},
      {"exit_code: abc\nexit=1", std::nullopt},
      {"exit=99999999999", std::nullopt},
      {"exit=+7", 7},
      {"exit=+-7", std::nullopt},
      {"exit", std::nullopt},
      {"nothing here", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(parse_exit_code(c.output), c.code);
  }
}

TEST(TestVerdict, RulesInOrder) {
  const struct {
    const char* output;
    std::optional<std::int32_t> code;
    bool passed;
  } cases[] = {
      {"1 failed", 0, true},
      {"all good", 1, false},
      {"exit_code: 0\nFAILED", std::nullopt, true},
      {"❌ 测试失败", std::nullopt, false},
      {"✅ 测试通过 but error", std::nullopt, true},
      {"test result: FAILED. 1 passed; 1 failed", std::nullopt, false},
      {"test result: ok. 3 passed; 0 failed", std::nullopt, true},
      {"=== RUN x\n--- 2 failed", std::nullopt, false},
      {"3 passed, 0 failed", std::nullopt, false},  // rule 14 sees "fail", rule 15
      {"5 passed, 2 failed", std::nullopt, false},
      {"x\nfailing\ny", std::nullopt, false},
      {"FAIL\tpkg/a", std::nullopt, false},
      {"ok\tpkg/a\t0.1s", std::nullopt, true},
      {"Passed!  - Failed:     0, Passed: 3", std::nullopt, false},  // "failed!" is absent, "passed" + "failed" line
      {"everything fine", std::nullopt, true},
      {"an error occurred", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(tests_passed_from_output(c.output, c.code), c.passed);
  }
}

TEST(Diagnostics, JsonSummaryAndCountedLines) {
  EXPECT_EQ(parse_diagnostics_counts_json(R"({"errors":3,"warnings":2})"), (DiagnosticsCounts{3, 2}));
  EXPECT_EQ(parse_diagnostics_counts_json(R"({"error_count":2})"), (DiagnosticsCounts{2, 0}));
  EXPECT_EQ(parse_diagnostics_counts_json(R"({"errors":-1,"error_count":2})"), std::nullopt);
  EXPECT_EQ(parse_diagnostics_counts_json(R"({"errors":1,"warnings":"x"})"), (DiagnosticsCounts{1, 0}));
  EXPECT_EQ(parse_diagnostics_counts_json("[1]"), std::nullopt);
  EXPECT_EQ(find_diagnostics_counts("checking...\n  {\"errors\":4,\"warnings\":1}\r\ndone"), (DiagnosticsCounts{4, 1}));
  EXPECT_EQ(find_diagnostics_counts("no summary"), std::nullopt);

  const struct {
    const char* output;
    std::uint64_t errors;
  } cases[] = {
      {R"({"errors":5,"warnings":0})", 5},
      {"src/a.rs:3: error: bad\nerror[E0308]: mismatched\nwarning: x: error here\nnote: error hint", 2},
      {"No errors found\nFound 0 errors. ✅", 0},
      {"main.py:3 syntax error\nfoo.ts:1 error something", 2},
      {"an error without a place", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(verification_status_from_output(c.output), c.errors);
  }
}

TEST(VerificationUnavailable, ReasonOnlyWhenTheRunCannotHappen) {
  EXPECT_EQ(summarize_verification_result("get_diagnostics", "\n  未检测到已知项目类型  \nmore", true),
            "未检测到已知项目类型");
  EXPECT_EQ(summarize_verification_result("run_project_tests", "❌ 测试失败\ntimeout in test x", true), std::nullopt);
  EXPECT_EQ(summarize_verification_result("run_project_tests", "sh: cargo: Command not found", true),
            "sh: cargo: Command not found");
  EXPECT_EQ(summarize_verification_result("run_project_tests", "测试执行失败", false), "测试执行失败");
  EXPECT_EQ(summarize_verification_result("run_project_tests", "测试执行失败", true), std::nullopt);
  EXPECT_EQ(summarize_verification_result("bg_shell", "command not found", true), std::nullopt);
  const std::string long_line = "timeout " + std::string(300, 'x');
  EXPECT_EQ(summarize_verification_result("get_diagnostics", long_line, true)->size(), 240u);
}

TEST(BuildCommand, PlainSubstringSearch) {
  const struct {
    const char* command;
    bool build;
  } cases[] = {
      {"MAKE ALL", true},          {"cd x && cargo build --release", true}, {"make allow", true},
      {"gcc -o a a.c", true},      {"rustc", false},                        {"cargo test", false},
      {"cmake --build build", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(is_build_command(c.command), c.build);
  }
}

}  // namespace
}  // namespace zelt::verify
