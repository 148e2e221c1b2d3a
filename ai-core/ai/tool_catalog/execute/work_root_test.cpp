#include "ai/tool_catalog/execute/work_root.hpp"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

class WorkRootTest : public ::testing::Test {
 protected:
  WorkRootTest() {
    fs::create_directories(project_);
    fs::create_directories(extra_);
  }
  ToolContext context() const {
    ToolContext c;
    c.config = std::make_shared<const config::AiConfig>(config_);
    return c;
  }

  zelt::testing::ScopedTempDir dir_;
  fs::path base_ = fs::canonical(dir_.path());
  fs::path project_ = base_ / "proj";
  fs::path extra_ = base_ / "extra";
  config::AiConfig config_;
};

TEST_F(WorkRootTest, RequireWorkspaceRootNamesWhatIsMissing) {
  EXPECT_EQ(require_workspace_root(context()),
            std::unexpected(std::string("未设置工作目录：请打开项目，或在权限设置中配置默认工作目录（default_workspace）")));
  config_.project_root = project_.string();
  EXPECT_EQ(require_workspace_root(context()), project_);
  config_.project_root = (base_ / "gone").string();
  config_.default_workspace = extra_.string();
  EXPECT_EQ(require_workspace_root(context()), extra_);
}

TEST_F(WorkRootTest, MailAttachmentsGoUnderTheWorkRootOrNowhere) {
  EXPECT_EQ(mail_attachments_dir(context()).error(), require_workspace_root(context()).error())
      << "no work root: the work root's text";
  config_.project_root = (base_ / "gone").string();
  EXPECT_EQ(mail_attachments_dir(context()).error(), require_workspace_root(context()).error())
      << "a root that is no folder";
  config_.project_root = project_.string();
  EXPECT_EQ(mail_attachments_dir(context()).value(), project_ / ".pelora-zelt" / "mail-attachments");
}

TEST_F(WorkRootTest, JailOfTheSandboxIsTheActiveRootOnly) {
  config_.project_root = project_.string();
  config_.authorized_roots = {extra_.string()};
  struct Case {
    fs::path path;
    bool inside;
  };
  for (const Case& c : {Case{project_, true}, Case{project_ / "new/deeper/file.txt", true},
                        Case{"relative/file.txt", true}, Case{project_ / "missing/../../extra/x", false},
                        Case{project_ / "missing/../ok.txt", true}, Case{base_ / "proj2/x", false},
                        Case{extra_ / "x", false}}) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(is_within_write_roots(config_, c.path), c.inside);
    EXPECT_EQ(!check_write_roots(config_, c.path), c.inside);
  }
  EXPECT_EQ(check_write_roots(config_, extra_ / "x"),
            fmt::format("路径 {}/x 不在写工具根狱内（task.file_sandbox）。允许写入的根: [{}]。额外授权目录仅可读；若需写入"
                        "请关闭 file_sandbox 或把该路径纳入活动工作根。",
                        extra_.string(), project_.string()));
}

TEST_F(WorkRootTest, WithoutTheSandboxEveryAuthorisedFolderIsARoot) {
  config_.task.file_sandbox = false;
  config_.project_root = project_.string();
  config_.authorized_roots = {extra_.string()};
  EXPECT_TRUE(is_within_write_roots(config_, extra_ / "x"));
  EXPECT_TRUE(is_within_write_roots(config_, project_ / "x"));
  EXPECT_FALSE(is_within_write_roots(config_, base_ / "x"));
}

TEST_F(WorkRootTest, NoRootAtAllHasItsOwnText) {
  EXPECT_EQ(check_write_roots(config_, "/tmp/x"),
            "路径 /tmp/x 不在写工具根狱内：未设置活动工作根（project_root / default_workspace）。");
}

TEST_F(WorkRootTest, ASymbolicLinkOutOfTheRootIsJudgedByItsTarget) {
  config_.project_root = project_.string();
  fs::create_directory_symlink(extra_, project_ / "link");
  EXPECT_FALSE(is_within_write_roots(config_, project_ / "link" / "x"));
}

}  // namespace
}  // namespace zelt::tools
