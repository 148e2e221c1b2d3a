#include "ai/agent_org/org_checks.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/secondmate_jobs_report.hpp"
#include "ai/agent_org/work_item.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

TEST(OrgChecks, ApproveRightIsTheExactWord) {
  struct Case {
    std::vector<std::string> rights;
    bool approve;
  };
  const std::vector<Case> cases{{{}, false},
                                {{"review"}, false},
                                {{"review", "approve"}, true},
                                {{"Approve", " approve"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rights));
    EXPECT_EQ(has_approve_right(c.rights), c.approve);
  }
}

TEST(OrgChecks, AnOrgFolderHoldsAnOrgJsonFile) {
  zelt::testing::ScopedTempDir dir;
  std::filesystem::create_directories(dir / "plain");
  std::filesystem::create_directories(dir / "file-org");
  std::ofstream(dir / "file-org" / "org.json") << "{}";
  std::filesystem::create_directories(dir / "folder-org" / "org.json");
  std::filesystem::create_directories(dir / "dangling-org");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling-org" / "org.json");
  std::filesystem::create_directories(dir / "linked-org");
  std::filesystem::create_symlink(dir / "file-org" / "org.json", dir / "linked-org" / "org.json");
  std::ofstream(dir / "a-file") << "x";
  const struct {
    const char* entry;
    bool org;
  } cases[] = {{"plain", false},       {"missing", false},     {"file-org", true}, {"folder-org", false},
               {"dangling-org", false}, {"linked-org", true}, {"a-file", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(is_org_folder(dir / c.entry), c.org);
    EXPECT_EQ(org_folder_id(dir / c.entry), c.org ? std::optional<std::string>(c.entry) : std::nullopt);
  }
}

TEST(OrgChecks, SecretFieldsAreRefusedByTheirPathInWalkOrder) {
  const std::string tail = "`；请改用 vault/{{secret:...}} 引用";
  const struct {
    const char* definition;
    const char* refused;  // the path and key, or "" when it passes
  } cases[] = {
      {R"({"roles":[{"id":"a","Api_Key":"x"}]})", "roles.0.Api_Key"},
      {R"({"token":"t"})", "token"},
      {R"({"x":{"b_password":1,"a_token_hint":2}})", "x.b_password"},
      {R"({"access_token":"t","openai_api_key":"k","name":"secret in a value"})", ""},
      {R"({"client_secret":"s"})", "client_secret"},
      {R"({"db_password_hint":"s"})", "db_password_hint"},
      {R"({"teams":[[{"ok":1}],[{"Private_Key":1}]]})", "teams.1.0.Private_Key"},
      {R"({"a":{"secrets":[]},"b":{"token":1}})", "a.secrets"},
      {R"([1,"token",null])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definition);
    const auto checked = check_org_secret_fields(nlohmann::json::parse(c.definition));
    if (*c.refused == 0) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), std::string("org 定义不得包含密钥字段 `") + c.refused + tail);
    }
  }
}

TEST(OrgChecks, ExecutionRolesCountOnceEach) {
  const auto role = [](std::vector<std::string> capabilities, std::vector<std::string> tools) {
    OrgRole r;
    r.capabilities = std::move(capabilities);
    r.tools = std::move(tools);
    return r;
  };
  const std::vector<OrgRole> roles = {role({"execute"}, {"bg_shell"}), role({}, {"Bg_Shell"}),
                                      role({"review"}, {"read_file", "run_shell_command"}),
                                      role({"Execute"}, {"terminal_command"}), role({}, {})};
  EXPECT_EQ(count_execution_roles(roles), 3u);
  EXPECT_EQ(count_execution_roles({}), 0u);
}

TEST(OrgChecks, OpenWorkItemsAreTheUnfinishedOnes) {
  std::vector<WorkItem> items(6);
  const char* statuses[] = {"Done", "in_progress", "cancelled", "done", "failed", ""};
  for (std::size_t i = 0; i < items.size(); ++i) items[i].status = statuses[i];
  EXPECT_EQ(count_open_work_items(items), 3u);
  struct Other {
    std::string status;
  };
  EXPECT_EQ(count_open_work_items(std::vector<Other>{{"queued"}, {"done"}}), 1u);
}

TEST(OrgChecks, AReferenceIsOneLine) {
  const struct {
    const char* item;
    std::optional<std::string> line;
  } cases[] = {
      {R"("  a note  ")", "a note"},
      {R"("   ")", std::nullopt},
      {R"({"url":"https://x","date":"2026-01-02"})", "https://x（2026-01-02）"},
      {R"({"title":"标题"})", "标题"},
      {R"({"title":"标题","url":"https://x","date":"d"})", "标题 — https://x（d）"},
      {R"({"title":7,"url":" https://x "})", "https://x"},
      {R"({})", std::nullopt},
      {"42", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(reference_line(nlohmann::json::parse(c.item)), c.line);
  }
}

std::string job_json(int n) {
  return fmt::format(
      R"({{"request":{{"schema":1,"job_id":"job{0:02}","org_id":"o","work_item_id":"w{0}","secondmate_id":"sm","mode":"local",)"
      R"("role":"dev","agent":"coder","title":"t","goal":"g"}},"endpoint":"http://x","created_at":"2026-01-{0:02}T00:00:00Z","ingested":{1}}})",
      n, n % 2 == 0 ? "true" : "false");
}

TEST(SecondmateJobsReport, ListsTheTwentyLatestAndCountsAll) {
  zelt::testing::ScopedTempDir org;
  const auto jobs = org / "secondmate" / "jobs";
  std::filesystem::create_directories(jobs);
  for (int n = 1; n <= 25; ++n) std::ofstream(jobs / fmt::format("job{}.json", n)) << job_json(n);
  std::ofstream(jobs / "broken.json") << "{not json";
  std::ofstream(jobs / "upper.JSON") << job_json(28);
  std::ofstream(jobs / "notes.txt") << job_json(27);
  std::filesystem::create_directories(jobs / "dir.json");

  const auto report = secondmate_jobs_report(org.path());
  ASSERT_TRUE(report) << report.error();
  std::string expected = "secondmate jobs 25 个：";
  for (int n = 25; n > 5; --n)
    expected += fmt::format("\n- job{0:02} · sm · work_item=w{0} · ingested={1} · 2026-01-{0:02}T00:00:00Z", n,
                            n % 2 == 0 ? "true" : "false");
  EXPECT_EQ(*report, expected);
}

using Report = std::expected<std::string, std::string>;

TEST(SecondmateJobsReport, NoJobsAndAFolderError) {
  zelt::testing::ScopedTempDir org;
  EXPECT_EQ(secondmate_jobs_report(org.path()), Report("没有 secondmate job。"));
  std::filesystem::create_directories(org / "secondmate" / "jobs");
  std::ofstream(org / "secondmate" / "jobs" / "bad.json") << "[]";
  EXPECT_EQ(secondmate_jobs_report(org.path()), Report("没有 secondmate job。"));
  const std::expected<std::filesystem::path, std::string> refused = std::unexpected(std::string("组织 id 无效"));
  EXPECT_EQ(secondmate_jobs_report(refused), Report(std::unexpected(std::string("组织 id 无效"))));
}

}  // namespace
}  // namespace zelt::agent_org
