#include "ai/session/write_path_scope.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/utf8.hpp"

namespace zelt::session {
namespace {

const std::filesystem::path kRoot = "/work/proj";

struct Expected {
  std::string path;
  std::string rule;
  std::string message;
};

std::vector<Expected> shown(const DriftReport& report) {
  std::vector<Expected> out;
  for (const auto& f : report.findings) out.push_back({f.path, f.rule, f.message});
  return out;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.path == b.path && a.rule == b.rule && a.message == b.message;
}

void PrintTo(const Expected& e, std::ostream* os) { *os << e.path << " " << e.rule << " " << e.message; }

tasks::ExecutionPlan plan_of(std::vector<std::vector<std::string>> step_paths) {
  tasks::ExecutionPlan plan;
  for (auto& paths : step_paths) {
    tasks::PlanStep step;
    step.paths = std::move(paths);
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

TEST(WritePathScope, ThreeSpellingsOfOnePathCountOnceWithoutFindings) {
  const std::vector<std::string> paths{"src/a.rs", "./src/a.rs", "src\\a.rs", "/work/proj/src/a.rs", "  "};
  const auto report = check_write_path_scope({}, paths, kRoot, nullptr);
  EXPECT_TRUE(report.findings.empty());
  EXPECT_EQ(report.paths_checked, 1u);
}

TEST(WritePathScope, PathsOutsideTheProjectAreBlockedAndNotCounted) {
  struct Case {
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases{
      {"~/.bashrc", "项目外/主目录写入"},  {"$HOME/x", "项目外/主目录写入"},
      {"D:\\other\\x.txt", "项目外写入"},   {"/etc/hosts", "项目外写入"},
      {"/work/project2/x", "项目外写入"},   {"../x", "路径含无法解析的 `..`"},
      {"/work/proj/../../..", "路径含无法解析的 `..`"}, {".", "空写入路径"},
      {"/work/proj", "空写入路径"},          {" a/.. ", "空写入路径"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto report = check_write_path_scope({}, std::vector<std::string>{c.path}, kRoot, nullptr);
    const std::string trimmed(base::trim_unicode_space(c.path));
    EXPECT_EQ(shown(report), (std::vector<Expected>{{trimmed, "outside_project", c.message}}));
    EXPECT_EQ(report.paths_checked, 0u);
  }
}

TEST(WritePathScope, ProtectedAndForbiddenPaths) {
  tasks::TaskConstraints contract;
  contract.forbidden = {" ", "secrets", "config/prod", "/abs/never", "../climb"};
  struct Case {
    std::string path;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases{
      {"sub/.git/config", {{"sub/.git/config", "protected_path", "命中保护路径 `.git`"}}},
      {".zelt-agent/secrets/k",
       {{".zelt-agent/secrets/k", "forbidden_path", "命中任务契约禁止项 `secrets`"},
        {".zelt-agent/secrets/k", "protected_path", "命中保护路径 `.zelt-agent/secrets`"}}},
      {"a/.zelt-agent/secrets/k",
       {{"a/.zelt-agent/secrets/k", "forbidden_path", "命中任务契约禁止项 `secrets`"}}},
      {"config/secrets/x.json", {{"config/secrets/x.json", "forbidden_path", "命中任务契约禁止项 `secrets`"}}},
      {"config/prod/db.toml", {{"config/prod/db.toml", "forbidden_path", "命中任务契约禁止项 `config/prod`"}}},
      {"config\\prod", {{"config/prod", "forbidden_path", "命中任务契约禁止项 `config/prod`"}}},
      {"config/production.toml", {}},
      {"mysecrets/x", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto report = check_write_path_scope(contract, std::vector<std::string>{c.path}, kRoot, nullptr);
    EXPECT_EQ(shown(report), c.expected);
  }
}

TEST(WritePathScope, ContractAllowedPaths) {
  struct Case {
    std::vector<std::string> allowed;
    std::string path;
    bool outside;
  };
  const std::vector<Case> cases{
      {{"src"}, "docs/a.md", true},         {{"src"}, "src/x/y.rs", false},
      {{"src"}, "src2/y.rs", true},          {{"/work/proj/src/"}, "src/y.rs", false},
      {{"src", " . "}, "docs/a.md", false},  {{"/elsewhere", "../up"}, "src/y.rs", true},
      {{}, "anything/at/all", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    tasks::TaskConstraints contract;
    contract.allowed_paths = c.allowed;
    const auto report = check_write_path_scope(contract, std::vector<std::string>{c.path}, kRoot, nullptr);
    if (c.outside)
      EXPECT_EQ(shown(report), (std::vector<Expected>{{c.path, "outside_allowed_paths", "不在任务契约 allowed_paths 内"}}));
    else
      EXPECT_TRUE(report.findings.empty());
  }
}

TEST(WritePathScope, PlanStepPathsAndTheDocOrTestClass) {
  const auto plan = plan_of({{"src/ui/*"}, {"Cargo.toml", "/work/proj/lib/"}});
  struct Case {
    std::string path;
    std::string rule;  // empty: no finding
  };
  const std::vector<Case> cases{
      {"src/ui/x.ts", ""},
      {"Cargo.toml", ""},
      {"lib/a.rs", ""},
      {"README.md", "doc_or_test_change"},
      {"notes.MarkDown", "doc_or_test_change"},
      {"docs/diagram.svg", "doc_or_test_change"},
      {"tests/t.rs", "doc_or_test_change"},
      {"crate/test/t.rs", "doc_or_test_change"},
      {"web/app.s" "pec.tsx", "doc_or_test_change"},
      {"build.rs", "unplanned_path"},
      {"src/other.ts", "unplanned_path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto report = check_write_path_scope({}, std::vector<std::string>{c.path}, kRoot, &plan);
    if (c.rule.empty()) {
      EXPECT_TRUE(report.findings.empty());
    } else {
      ASSERT_EQ(report.findings.size(), 1u);
      EXPECT_EQ(report.findings[0].rule, c.rule);
      EXPECT_EQ(report.findings[0].severity,
                c.rule == "unplanned_path" ? DriftSeverity::Warning : DriftSeverity::Info);
    }
  }
}

TEST(WritePathScope, PlansThatImposeNoScope) {
  const std::vector<std::string> paths{"build.rs"};
  const auto one_empty_step = plan_of({{"src"}, {}});
  const auto only_stars = plan_of({{"*", "**/"}});
  const auto no_steps = plan_of({});
  for (const auto* plan : {&one_empty_step, &only_stars, &no_steps})
    EXPECT_TRUE(check_write_path_scope({}, paths, kRoot, plan).findings.empty());
}

TEST(WritePathScope, FindingsAreOnePerPathAndCodeSortedBySeverity) {
  tasks::TaskConstraints contract;
  contract.forbidden = {"vendor"};
  const auto plan = plan_of({{"src"}});
  const std::vector<std::string> paths{"README.md", "vendor/b.c", "build.rs", "vendor/a.c", "vendor/a.c", "/etc/x"};
  const auto report = check_write_path_scope(contract, paths, kRoot, &plan);
  EXPECT_EQ(report.paths_checked, 4u);
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& f : report.findings) order.emplace_back(f.path, f.rule);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::string>>{{"/etc/x", "outside_project"},
                                                                     {"vendor/a.c", "forbidden_path"},
                                                                     {"vendor/b.c", "forbidden_path"},
                                                                     {"build.rs", "unplanned_path"},
                                                                     {"vendor/a.c", "unplanned_path"},
                                                                     {"vendor/b.c", "unplanned_path"},
                                                                     {"README.md", "doc_or_test_change"}}));
}

// The session's built-in check reads the turn's written files, the contract and the plan; a
// session without a project root is not checked.
TEST(WritePathScope, TheSessionsBuiltInCheckReadsTheTurnsWrittenFiles) {
  Session session;
  session.services = std::make_shared<SessionServices>();
  session.turn_tracking.evidence.written_files = {"src/a.rs", "../other/b.rs"};
  EXPECT_FALSE(services_of(session).check_turn_write_scope(session).has_value());

  session.config.project_root = kRoot.string();
  session.execution_plan = plan_of({{"src/"}});
  const auto report = services_of(session).check_turn_write_scope(session);
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->findings.size(), 1u);
  EXPECT_EQ(report->findings[0].rule, "outside_project");
}

TEST(WritePathScope, TheRecorderNamesEachSeverityPathAndCodeOnce) {
  struct Record {
    DriftSeverity severity;
    const char* path;
    const char* code;
    const char* message;
  };
  const struct {
    const char* name;
    std::vector<Record> records;
    std::vector<Expected> kept;
  } cases[] = {
      {"nothing recorded", {}, {}},
      {"one path and code twice keeps the first message",
       {{DriftSeverity::Block, "src/a.rs", "protected_path", "first"},
        {DriftSeverity::Block, "src/a.rs", "protected_path", "second"}},
       {{"src/a.rs", "protected_path", "first"}}},
      {"two codes give two findings",
       {{DriftSeverity::Block, "src/a.rs", "forbidden_path", "f"},
        {DriftSeverity::Block, "src/a.rs", "outside_allowed_paths", "o"}},
       {{"src/a.rs", "forbidden_path", "f"}, {"src/a.rs", "outside_allowed_paths", "o"}}},
      {"paths that differ in case are two paths",
       {{DriftSeverity::Warning, "src/A.rs", "unplanned_path", "u"},
        {DriftSeverity::Warning, "src/a.rs", "unplanned_path", "u"}},
       {{"src/A.rs", "unplanned_path", "u"}, {"src/a.rs", "unplanned_path", "u"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DriftFinding> findings;
    WriteScopeSeen seen;
    for (const auto& r : c.records) record_write_scope_finding(findings, seen, r.severity, r.path, r.code, r.message);
    EXPECT_EQ(shown(DriftReport{findings, 0}), c.kept) << "in the order recorded";
    EXPECT_EQ(seen.size(), c.kept.size());
  }
}

}  // namespace
}  // namespace zelt::session
