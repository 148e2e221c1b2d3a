#include "git/forge/forge_repo.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::git {
namespace {

TEST(RemoteUrl, ReadsEachFormOfRemoteAddress) {
  const struct {
    const char* url;
    std::optional<ForgeRepo> repo;
  } cases[] = {
      {"git@host:team/app.git", ForgeRepo{"host", "team", "app"}},
      {"ssh://git@host:2222/team/app.git", ForgeRepo{"host", "team", "app"}},
      {"ssh://host/team/app", ForgeRepo{"host", "team", "app"}},
      {"ssh://git@host", std::nullopt},
      {"https://code.example:8443/team/app", ForgeRepo{"code.example:8443", "team", "app"}},
      {"https://user:secret@Code.Example/Team/App.git", ForgeRepo{"code.example", "Team", "App"}},
      {"http://a@b@host/team/app", ForgeRepo{"host", "team", "app"}},
      {"  https://host/team/app.git.git/  ", ForgeRepo{"host", "team", "app"}},
      {"https://host/group/subgroup/project", ForgeRepo{"host", "group", "subgroup"}},
      {"host.example:team/app", ForgeRepo{"host.example", "team", "app"}},
      {"D:/work/repo", std::nullopt},
      {"D:\\work\\repo", std::nullopt},
      {"ftp://host/team/app", std::nullopt},
      {"user@host:a/b", std::nullopt},
      {"https://host/only-owner", std::nullopt},
      {"https://host/a//b", std::nullopt},
      {"https://host/a/.git", std::nullopt},
      {"https:///a/b", std::nullopt},
      {"host:", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(parse_remote_url(c.url), c.repo);
  }
}

TEST(RemoteUrl, DerivedTexts) {
  const ForgeRepo repo{"https://code.example:8443/", "team", "app"};
  EXPECT_EQ(fmt_owner_repo(repo), "team/app");
  EXPECT_EQ(project_path(repo, ForgeKind::GitLab), "team%2Fapp");
  EXPECT_EQ(project_path(repo, ForgeKind::GitHub), "team/app");
  EXPECT_EQ(item_web_url(ForgeKind::GitHub, repo, 7, false), "https://code.example:8443/team/app/issues/7");
  EXPECT_EQ(item_web_url(ForgeKind::GitHub, repo, 8, true), "https://code.example:8443/team/app/pull/8");
  EXPECT_EQ(item_web_url(ForgeKind::GitLab, repo, 7, false), "https://code.example:8443/team/app/-/issues/7");
  EXPECT_EQ(item_web_url(ForgeKind::GitLab, repo, 8, true), "https://code.example:8443/team/app/-/merge_requests/8");

  const struct {
    const char* name;
    const char* slug;
  } slugs[] = {{"  My Cool_Repo!!  ", "my-cool-repo"}, {"中文仓库", "repo"}, {"a--b", "a-b"},
               {"  ", "repo"},                       {"-x-", "x"},        {"v2 中 API", "v2-api"}};
  for (const auto& c : slugs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repo_slug(c.name), c.slug);
  }
}

// A real repository in a temporary folder, its remotes set by the real git.
class ProjectRemotes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(git("init -q"), 0); }
  int git(const std::string& args) {
    return std::system(("git -C '" + folder.path().string() + "' " + args + " >/dev/null 2>&1").c_str());
  }
  zelt::testing::ScopedTempDir folder;
};

TEST_F(ProjectRemotes, OriginFirstThenTheFirstRemoteListed) {
  EXPECT_EQ(detect_remote(std::nullopt), std::nullopt);
  EXPECT_EQ(detect_remote(folder.path()), std::nullopt);  // no remotes

  ASSERT_EQ(git("remote add backup https://host/team/backup.git"), 0);
  ASSERT_EQ(git("remote add zeta git@other:z/z.git"), 0);
  EXPECT_EQ(detect_remote(folder.path()), (ForgeRepo{"host", "team", "backup"}));

  ASSERT_EQ(git("remote add origin git@Host:team/app.git"), 0);
  EXPECT_EQ(detect_remote(folder.path()), (ForgeRepo{"host", "team", "app"}));

  // An origin that does not parse hides the good remotes beside it.
  ASSERT_EQ(git("remote set-url origin ftp://host/team/app"), 0);
  EXPECT_EQ(detect_remote(folder.path()), std::nullopt);

  EXPECT_EQ(git_output(folder.path(), {"remote", "get-url", "backup"}), "https://host/team/backup.git");
  EXPECT_EQ(git_output(folder.path(), {"remote", "get-url", "missing"}), std::nullopt);
  EXPECT_EQ(detect_remote(folder.path() / "not-there"), std::nullopt);
}

}  // namespace
}  // namespace zelt::git
