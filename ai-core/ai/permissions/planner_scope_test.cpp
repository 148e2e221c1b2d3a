#include "ai/permissions/planner_scope.hpp"

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::permissions {
namespace {

namespace fs = std::filesystem;

class PlannerScope : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root() / "src"); }
  fs::path root() const { return dir_.path() / "root"; }

  zelt::testing::ScopedTempDir dir_;
};

TEST_F(PlannerScope, WritesMustLieUnderADeclaredPathOfTheRoot) {
  const std::vector<std::string> allowed{"src/"};
  const std::string outside = (dir_.path() / "root" / ".." / "elsewhere" / "x").string();
  const struct {
    std::string target;
    std::vector<std::string> allowed;
    std::optional<std::string> refusal;
  } cases[] = {
      {(root() / "anything").string(), {" ", "//", ""}, std::nullopt},
      {(root() / "src" / "main.rs").string(), allowed, std::nullopt},
      {(root() / "src").string(), allowed, std::nullopt},
      {(root() / "src" / ".." / "src" / "deep" / "new.rs").string(), allowed, std::nullopt},
      {(root() / "srcx" / "a").string(),
       allowed,
       "规划器写范围：`srcx/a` 不在本步声明的 paths 内（允许：src）。请 revise 计划或缩小写入路径。"},
      {root().string(), {"src", "docs/"}, "规划器写范围：不允许写委派根本身；允许前缀：src, docs"},
      {root().string() + "/", allowed, "规划器写范围：不允许写委派根本身；允许前缀：src"},
      {outside, allowed, "规划器写范围：路径 " + outside + " 不在委派根 " + root().string() + " 下"},
      {(root() / "Src" / "a").string(),
       allowed,
       "规划器写范围：`Src/a` 不在本步声明的 paths 内（允许：src）。请 revise 计划或缩小写入路径。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(check_planner_write_scope(c.target, root(), c.allowed), c.refusal);
  }
}

TEST_F(PlannerScope, ShellCommandsAreCheckedByTheirWriteTargets) {
  const std::vector<std::string> allowed{"src"};
  const std::string unresolved =
      "规划器写范围已启用：无法解析写入目标的 shell 命令被拒绝（避免绕过 paths）。请改用 write_file，"
      "或把重定向目标写成字面路径。";
  const struct {
    const char* command;
    std::optional<std::string> refusal;
  } cases[] = {
      {"ls -la", std::nullopt},
      {"echo hi > src/out.txt", std::nullopt},
      {"echo hi > src/ok.txt; echo x > \"$OUT\"", unresolved},
      {"echo hi > notes.txt",
       "规划器写范围：`notes.txt` 不在本步声明的 paths 内（允许：src）。请 revise 计划或缩小写入路径。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(check_shell_planner_write_scope(c.command, root(), allowed), c.refusal);
  }
  EXPECT_EQ(check_shell_planner_write_scope("echo x > \"$OUT\"", std::nullopt, allowed), std::nullopt) << "no root";
  EXPECT_EQ(check_shell_planner_write_scope("echo x > \"$OUT\"", root(), {" / "}), std::nullopt) << "no scope";
}

}  // namespace
}  // namespace zelt::permissions
