#include "ai/session/drift_guard.hpp"

#include <gtest/gtest.h>

namespace zelt::session {
namespace {

TEST(DriftGuard, SummaryWithoutAndWithFindings) {
  EXPECT_EQ(drift_summary({{}, 3}), "🧭 Drift Guard：范围检查通过（3 个路径）");
  DriftReport report{{{"b", "r", "m", DriftSeverity::Info},
                      {"z", "r", "m", DriftSeverity::Block},
                      {"a", "r", "m", DriftSeverity::Warning},
                      {"c", "r", "m", DriftSeverity::Block}},
                     4};
  EXPECT_EQ(drift_summary(report), "🧭 Drift Guard：2 阻断 / 1 警告 / 1 提示（检查 4 个路径）");
  sort_findings(report.findings);
  std::vector<std::string> order;
  for (const auto& f : report.findings) order.push_back(f.path);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "z", "a", "b"}));
}

TEST(DriftGuard, ReportIsTheSummaryThenOneLinePerFinding) {
  EXPECT_EQ(format_drift_guard_report({{}, 0}), "🧭 Drift Guard：范围检查通过（0 个路径）");
  const DriftReport report{{{"src/x.rs", "unplanned_path", "不在计划内", DriftSeverity::Warning},
                            {"/etc/passwd", "outside_project", "在项目之外", DriftSeverity::Block},
                            {"README.md", "doc_or_test_change", "文档改动", DriftSeverity::Info}},
                           5};
  EXPECT_EQ(format_drift_guard_report(report),
            "🧭 Drift Guard：1 阻断 / 1 警告 / 1 提示（检查 5 个路径）"
            "\n- ⚠️ `src/x.rs`：不在计划内（unplanned_path）"
            "\n- ⛔ `/etc/passwd`：在项目之外（outside_project）"
            "\n- ℹ️ `README.md`：文档改动（doc_or_test_change）");
}

TEST(DriftGuard, SortIsByPathThenRuleAndStable) {
  std::vector<DriftFinding> findings{{"src/ab", "x", "1", DriftSeverity::Warning},
                                     {"src/a", "y", "2", DriftSeverity::Warning},
                                     {"src/a", "x", "3", DriftSeverity::Warning},
                                     {"src/a", "x", "4", DriftSeverity::Warning}};
  sort_findings(findings);
  std::vector<std::string> messages;
  for (const auto& f : findings) messages.push_back(f.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"3", "4", "2", "1"}));
}

TEST(DriftGuard, FeedbackListsEachFindingWithItsMark) {
  EXPECT_EQ(drift_feedback({}), "");
  const std::vector<DriftFinding> findings{{"/etc/hosts", "outside_project", "在项目之外", DriftSeverity::Block},
                                           {"README.md", "doc_change", "文档改动", DriftSeverity::Info}};
  EXPECT_EQ(drift_feedback(findings),
            "（Drift Guard 范围检查）本回合改动与任务范围不一致：\n"
            "- ⛔ `/etc/hosts`：在项目之外（规则 outside_project）\n"
            "- ℹ️ `README.md`：文档改动（规则 doc_change）\n"
            "\n请先说明这些改动是否属于当前任务；越界改动请回退，或明确向用户请求授权。不要静默保留范围外改动。");
}

TEST(DriftGuard, PathsRelativeToTheRoot) {
  const struct {
    const char* path;
    const char* root;
    std::optional<std::string> relative;
  } cases[] = {
      {"/proj/src/../lib/a.rs", "/proj", "lib/a.rs"},
      {"/proj/./src/a.rs", "/proj/", "src/a.rs"},
      {" . ", "/proj", std::nullopt},
      {"", "/proj", std::nullopt},
      {"/proj2/x", "/proj", std::nullopt},
      {"src/./a.rs", "/proj", "src/a.rs"},
      {"src/../../x", "/proj", std::nullopt},  // climbs out of the project
      {"../../x", "/proj", std::nullopt},
      {"/proj/../etc/passwd", "/proj", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto relative = path_relative_to_root(c.path, c.root);
    if (c.relative) {
      ASSERT_TRUE(relative);
      EXPECT_EQ(relative->generic_string(), *c.relative);
    } else {
      EXPECT_FALSE(relative) << relative->string();
    }
  }
}

TEST(DriftGuard, WithinARootByWholeComponents) {
  const std::vector<std::filesystem::path> roots{"/proj", "/data/shared"};
  EXPECT_TRUE(path_within_any("/proj", roots));
  EXPECT_TRUE(path_within_any("/proj/src/a.rs", roots));
  EXPECT_TRUE(path_within_any("/data/x/../shared/y", roots));
  EXPECT_FALSE(path_within_any("/proj2/x", roots));
  EXPECT_FALSE(path_within_any("/proj/../etc", roots));
  EXPECT_FALSE(path_within_any("/data", roots));
}

}  // namespace
}  // namespace zelt::session
