// The git tools with the real git in temporary repositories.
#include "ai/builtin_tools/git_tools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai/builtin_tools/builtin_testing.hpp"
#include "base/process.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A work root that is a git repository of its own (no user or system settings read).
class GitToolsTest : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    config_->permissions.file.write = true;  // the git tool is of the write class
    git({"init", "-q", "-b", "main"});
  }
  std::string git(std::vector<std::string> args) {
    base::ProcessCommand command = base::hidden_command("git");
    command.arguments = {"-c", "user.name=Zelt Test", "-c", "user.email=test@zelt.invalid",
                         "-c", "core.autocrlf=false"};
    command.arguments.insert(command.arguments.end(), args.begin(), args.end());
    command.current_dir(dir_.path());
    command.env("GIT_CONFIG_GLOBAL", "/dev/null").env("GIT_CONFIG_NOSYSTEM", "1");
    auto run = base::run_captured(std::move(command));
    EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().message);
    return run ? run->out : std::string();
  }
  void commit(const std::string& subject) { git({"commit", "-q", "--allow-empty", "-m", subject}); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() / name, std::ios::binary) << text;
  }
  // The commits one log answer lists (its --oneline lines, the ones without a file count).
  static std::size_t git_tools_commit_lines(const std::string& log) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < log.size();) {
      const auto end = log.find('\n', at);
      const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.find(" subject ") != std::string::npos) ++count;
      at = end == std::string::npos ? log.size() : end + 1;
    }
    return count;
  }
};

TEST_F(GitToolsTest, TheLogShowsAtMost50CommitsAndTenByDefault) {
  EXPECT_EQ(call_text("git", {}, "log"), "没有提交记录");
  for (int i = 1; i <= 55; ++i) commit("c" + std::to_string(i) + " subject here");
  const struct {
    json count;
    std::size_t commits;
  } cases[] = {{json(80), 50}, {json("5"), 10}, {json(-1), 10}, {json(), 10}, {json(3), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count.dump());
    json arguments = json::object();
    if (!c.count.is_null()) arguments["count"] = c.count;
    const auto log = call_text("git", arguments, "log");
    ASSERT_TRUE(log) << log.error();
    EXPECT_EQ(git_tools_commit_lines(*log), c.commits) << *log;
  }
  EXPECT_EQ(call_text("git", {{"count", 0}}, "log"), "没有提交记录");
  EXPECT_THAT(*call_text("git_log", {{"count", 1}}), HasSubstr(" c55 subject here\n"));
}

TEST_F(GitToolsTest, AFolderThatIsNoRepositoryHasNoHistory) {
  fs::remove_all(dir_.path() / ".git");
  EXPECT_EQ(call_text("git", {}, "log"), "没有提交记录");
}

TEST_F(GitToolsTest, TheDiffShowsTheChangesAndCutsPast200Lines) {
  write("a.txt", "");
  write("b.txt", "");
  git({"add", "a.txt", "b.txt"});
  commit("files");
  EXPECT_EQ(call_text("git", {}, "diff"), "没有未提交的变更（working tree clean）");

  // Five header lines, 194 added lines and the final line feed: 200 parts, shown whole.
  std::string lines;
  for (int i = 1; i <= 194; ++i) lines += std::to_string(i) + "\n";
  write("a.txt", lines);
  const auto whole = call_text("git", {}, "diff");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_THAT(*whole, StartsWith("diff --git a/a.txt b/a.txt\n"));
  EXPECT_THAT(*whole, ::testing::EndsWith("\n+194\n"));

  // One line more: 201 parts, cut to the first 200.
  write("a.txt", lines + "195\n");
  const auto cut = call_text("git", {}, "diff");
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_THAT(*cut, ::testing::EndsWith("\n+194\n+195\n\n… (输出被截断，共 201 行)"));

  // The file goes after "--"; the staged changes only with `staged`.
  write("b.txt", "bee\n");
  git({"add", "b.txt"});
  EXPECT_THAT(*call_text("git", {{"staged", true}}, "diff"), HasSubstr("+bee"));
  EXPECT_THAT(*call_text("git", {{"staged", true}}, "diff"), ::testing::Not(HasSubstr("a.txt")));
  EXPECT_THAT(*call_text("git", {{"file", "b.txt"}}, "diff"), "没有未提交的变更（working tree clean）");
  EXPECT_THAT(*call_text("git", {{"file", "a.txt"}, {"staged", "yes"}}, "diff"), HasSubstr("+195"));
}

TEST_F(GitToolsTest, AnyStandardErrorMakesTheDiffAnError) {
  const auto outside = call_text("git", {{"file", "../elsewhere.txt"}}, "diff");
  ASSERT_FALSE(outside);
  EXPECT_THAT(outside.error(), HasSubstr("git diff 错误: fatal: "));
}

TEST_F(GitToolsTest, InitCreatesARepositoryOnMainUnlessThereIsOne) {
  const fs::path root = dir_.path();
  EXPECT_EQ(call_text("git", {}, "init"), root.string() + " 已经是一个 git 仓库（有 .git），无需初始化");
  fs::remove_all(root / ".git");

  const auto made = call_text("git", {}, "init");
  ASSERT_TRUE(made) << made.error();
  EXPECT_THAT(*made, StartsWith("✅ 已在 " + root.string() + " 初始化仓库（"));
  EXPECT_THAT(*made, ::testing::EndsWith("）"));
  EXPECT_EQ(git({"symbolic-ref", "HEAD"}), "refs/heads/main\n");

  // A worktree or submodule has a `.git` file: already a repository.
  fs::remove_all(root / ".git");
  write(".git", "gitdir: /somewhere/else\n");
  EXPECT_EQ(call_text("git", {}, "init"), root.string() + " 已经是一个 git 仓库（有 .git），无需初始化");
}

TEST_F(GitToolsTest, WithoutTheForgeClientTheRemoteChangeIsNotOffered) {
  ASSERT_FALSE(remote_setting_available(*forge_services()));
  EXPECT_EQ(git_set_remote({{"url", "https://example.com/a/b.git"}}, context_, *forge_services()).error(),
            std::string(kForgeUnavailable));
  fs::remove_all(dir_.path() / ".git");
  EXPECT_EQ(git_set_remote({{"url", "https://example.com/a/b.git"}}, context_, *forge_services()).error(),
            dir_.path().string() + " 还不是 git 仓库 —— 先用 `git init` 初始化（或到面板「变更」页点初始化）");
}

TEST_F(GitToolsTest, EveryActionNeedsAWorkRoot) {
  auto config = std::make_shared<config::AiConfig>();
  config->permissions.file.write = true;
  ToolContext bare;
  bare.config = config;
  for (const char* action : {"log", "diff", "init"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(dispatch_tool_call("git", {{"action", action}}, bare).error().message,
              "未设置工作目录：请打开项目，或在权限设置中配置默认工作目录（default_workspace）");
  }
}

}  // namespace
}  // namespace zelt::tools::builtin
