// The project's remotes changed by the real git in temporary repositories.
#include "git/forge/git_remote.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::git {
namespace {

std::string text_of(const RemoteFailure& failure) {
  return std::visit([](const auto& outcome) { return outcome.text; }, failure);
}

class ProjectRemoteChanges : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(std::system(("git init -q '" + project().string() + "'").c_str()), 0); }
  std::filesystem::path project() const { return folder / "project"; }
  zelt::testing::ScopedTempDir folder;
};

TEST_F(ProjectRemoteChanges, AddsChangesAndLeavesARemote) {
  EXPECT_EQ(set_remote_url(project(), "origin", "  https://host/team/app.git \n"), RemoteChange::Added);
  EXPECT_EQ(get_remote_url(project(), "origin"), "https://host/team/app.git");
  EXPECT_EQ(set_remote_url(project(), "origin", "https://host/team/app.git"), RemoteChange::Unchanged);
  EXPECT_EQ(set_remote_url(project(), "origin", " https://host/team/app.git "), RemoteChange::Unchanged);
  EXPECT_EQ(set_remote_url(project(), "origin", "git@host:team/other.git"), RemoteChange::Updated);
  EXPECT_EQ(get_remote_url(project(), "origin"), "git@host:team/other.git");
  EXPECT_EQ(set_remote_url(project(), "backup", "https://host/team/backup"), RemoteChange::Added);
  EXPECT_EQ(get_remote_url(project(), "missing"), std::nullopt);
}

TEST_F(ProjectRemoteChanges, OptionLikeNamesAndAddressesStayOperands) {
  // A name that git would read as an option is refused before git runs.
  const auto dashed = set_remote_url(project(), "--mirror=fetch", "https://host/a/b");
  ASSERT_FALSE(dashed);
  EXPECT_EQ(text_of(dashed.error()), "远端名不能以「-」开头（git 会把它当成选项）");
  EXPECT_EQ(set_remote_url(project(), "-f", "https://host/a/b").error().index(), 0u);
  // An address beginning with "-" reaches git as the address it is.
  EXPECT_EQ(set_remote_url(project(), "odd", "-uhost:a/b"), RemoteChange::Added);
  EXPECT_EQ(get_remote_url(project(), "odd"), "-uhost:a/b");
  std::ifstream config(project() / ".git" / "config");
  const std::string text(std::istreambuf_iterator<char>(config), {});
  EXPECT_EQ(text.find("mirror"), std::string::npos);
}

TEST_F(ProjectRemoteChanges, FailuresOfGit) {
  std::filesystem::create_directories(folder / "not-a-repository");
  const auto outside = set_remote_url(folder / "not-a-repository", "origin", "https://host/a/b");
  ASSERT_FALSE(outside);
  ASSERT_TRUE(std::holds_alternative<git_run::Failed>(outside.error())) << text_of(outside.error());
  EXPECT_NE(text_of(outside.error()).find("not a git repository"), std::string::npos) << text_of(outside.error());

  // The lookup falls back to the system's tool folders, so a missing git is named outright.
  const auto missing = run_git_command(project(), {"remote"}, (folder / "no-such-git").string());
  ASSERT_TRUE(std::holds_alternative<git_run::NotStarted>(missing));
  EXPECT_FALSE(std::get<git_run::NotStarted>(missing).text.empty());
}

TEST_F(ProjectRemoteChanges, AnAnswerOnStandardErrorOnly) {
  // A stand-in git that answers get-url on standard error alone.
  const auto bin = folder / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "git") << "#!/bin/sh\necho '  https://host/err/only  ' >&2\n";
  ::chmod((bin / "git").c_str(), 0755);
  zelt::testing::ScopedEnv path("PATH", bin.string());
  EXPECT_EQ(get_remote_url(project(), "origin"), "https://host/err/only");
  const auto outcome = run_git_command(project(), {"remote", "get-url", "origin"});
  ASSERT_TRUE(std::holds_alternative<git_run::Succeeded>(outcome));
  EXPECT_EQ(std::get<git_run::Succeeded>(outcome).text, "  https://host/err/only  \n") << "untrimmed";
}

TEST(RemoteUrlCheck, TheThreeProblems) {
  const struct {
    const char* text;
    std::expected<std::string, RemoteUrlProblem> result;
  } cases[] = {
      {"  https://host/a/b.git ", "https://host/a/b.git"},
      {"git@host:a/b", "git@host:a/b"},
      {" \t\n", std::unexpected(RemoteUrlProblem::Empty)},
      {"https://host/a b/c", std::unexpected(RemoteUrlProblem::HasWhitespace)},
      {"https://host/a\xC2\xA0" "b/c", std::unexpected(RemoteUrlProblem::HasWhitespace)},  // no-break space
      {"https://host/a\x7F/b", std::unexpected(RemoteUrlProblem::HasWhitespace)},
      {"https://host/a\xC2\x85/b", std::unexpected(RemoteUrlProblem::HasWhitespace)},
      {"https://host/a\xC2\x9F/b", std::unexpected(RemoteUrlProblem::HasWhitespace)},  // a C1 control
      {"word", std::unexpected(RemoteUrlProblem::Unrecognised)},
      {"ftp://host/a/b", std::unexpected(RemoteUrlProblem::Unrecognised)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(check_remote_url(c.text), c.result);
  }
}

}  // namespace
}  // namespace zelt::git
