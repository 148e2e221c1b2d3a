#include "ai/agent_org/org_checks.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/agent_org/secondmate_jobs_report.hpp"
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

TEST(OrgChecks, AnOrgFolderHoldsAnOrgJsonOfAnyKind) {
  zelt::testing::ScopedTempDir dir;
  std::filesystem::create_directories(dir / "plain");
  std::filesystem::create_directories(dir / "file-org");
  std::ofstream(dir / "file-org" / "org.json") << "{}";
  std::filesystem::create_directories(dir / "folder-org" / "org.json");
  std::filesystem::create_directories(dir / "dangling-org");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling-org" / "org.json");
  EXPECT_FALSE(is_org_folder(dir / "plain"));
  EXPECT_FALSE(is_org_folder(dir / "missing"));
  EXPECT_TRUE(is_org_folder(dir / "file-org"));
  EXPECT_TRUE(is_org_folder(dir / "folder-org"));
  EXPECT_TRUE(is_org_folder(dir / "dangling-org"));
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
