// Path admission on a real temporary tree with the home folder pointed into it.
#include "ai/tool_catalog/tool_path.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOutsideRoots =
    "路径 {} 不在已授权目录内。授权目录: [{}]。若确需访问，请先调用 request_access(action=\"directory\", "
    "path=\"<目录>\", reason=\"...\") 请用户授权；用户批准后再重试。不要改写路径或改写到项目内绕过。";
constexpr const char* kNoRoot =
    "未设置工作目录：无法解析路径 {}。请先打开项目（open_project），             或配置默认工作目录（default_workspace）。";

class ToolPath : public ::testing::Test {
 protected:
  ToolPath() : home_env_("HOME", (dir_ / "home").string()) {
    for (const char* folder : {"home", "w/proj/sub", "w/projX", "notes", "outside"})
      fs::create_directories(dir_ / folder);
    std::ofstream(dir_ / "notes" / "a.md") << "doc";
    std::ofstream(dir_ / "w" / "proj" / "sub" / "f.txt") << "x";
    fs::create_symlink(dir_ / "outside" / "absent", dir_ / "w" / "proj" / "link");
    proj_ = fs::canonical(dir_ / "w" / "proj");
    config_.project_root = proj_.string();
  }

  fs::path home() const { return dir_ / "home"; }
  std::string resolved(std::string_view raw, const config::AiConfig& config,
                       const std::optional<fs::path>& active = std::nullopt) const {
    auto result = resolve_tool_path(raw, config, active);
    return result ? "ok " + result->string() : result.error().message;
  }

  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv home_env_;
  fs::path proj_;
  config::AiConfig config_;
};

TEST_F(ToolPath, HomePrefixesExpandOnlyBeforeASeparatorOrAlone) {
  const std::string h = home().string();
  const struct {
    const char* raw;
    std::string expanded;
  } cases[] = {
      {"~", h},
      {"~/", h},
      {"~\\", h},
      {"~\\x", h + "/x"},
      {"~//\\x/y", h + "/x/y"},
      {"~/a\\b.txt", h + "/a\\b.txt"},
      {"${HOME}/x", h + "/x"},
      {"$HOME", h},
      {"%USERPROFILE%/x", h + "/x"},
      {"%USERPROFILE%\\docs", h + "/docs"},
      {"  \t~/x \u3000", h + "/x"},
      {"~user", "~user"},
      {"~.", "~."},
      {"$HOMEx", "$HOMEx"},
      {"$home/x", "$home/x"},
      {"/abs/~", "/abs/~"},
      {"  plain  ", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(expand_home_prefix(c.raw), c.expanded);
  }
}

TEST_F(ToolPath, AdmitsInsideRootsAndRefusesOutside) {
  const std::string roots = proj_.string();
  const struct {
    std::string raw;
    std::string result;
  } cases[] = {
      {"sub/f.txt", "ok " + (proj_ / "sub" / "f.txt").string()},
      {"  ./sub/./f.txt  ", "ok " + (proj_ / "sub" / "f.txt").string()},
      {"new/deeper/file.txt", "ok " + (proj_ / "new" / "deeper" / "file.txt").string()},
      {"~user", "ok " + (proj_ / "~user").string()},
      {(proj_ / "sub").string(), "ok " + (proj_ / "sub").string()},
      {"sub/../../etc", fmt::format(kOutsideRoots, (proj_.parent_path() / "etc").string(), roots)},
      {proj_.string() + "X/a", fmt::format(kOutsideRoots, proj_.string() + "X/a", roots)},
      {"link", fmt::format(kOutsideRoots, (proj_ / "link").string(), roots)},
      {"link/created.txt", fmt::format(kOutsideRoots, (proj_ / "link" / "created.txt").string(), roots)},
      {"~/secret", fmt::format(kOutsideRoots, (home() / "secret").string(), roots)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(resolved(c.raw, config_), c.result);
  }
}

TEST_F(ToolPath, RefusalListsEveryRootInOrder) {
  config_.authorized_roots = {(dir_ / "notes").string()};
  const std::string roots = fs::canonical(dir_ / "notes").string() + ", " + proj_.string();
  EXPECT_EQ(resolved("/etc/passwd", config_), fmt::format(kOutsideRoots, "/etc/passwd", roots));
  EXPECT_EQ(resolved((dir_ / "notes" / "a.md").string(), config_), "ok " + (dir_ / "notes" / "a.md").string());
}

TEST_F(ToolPath, ActiveDocumentIsAdmittedAloneAndAnchorsRelativePathsWithoutAWorkspace) {
  const fs::path doc = fs::canonical(dir_ / "notes" / "a.md");
  EXPECT_EQ(resolved(doc.string(), config_, doc), "ok " + doc.string());
  EXPECT_EQ(resolved((dir_ / "notes" / "b.md").string(), config_, doc),
            fmt::format(kOutsideRoots, (dir_ / "notes" / "b.md").string(), proj_.string()));

  // No workspace root: a relative path is taken beside the document, and admitted only when that
  // folder is authorised or the path is the document itself.
  config::AiConfig bare;
  EXPECT_EQ(resolved("a.md", bare, doc), "ok " + doc.string());
  EXPECT_EQ(resolved("c.md", bare, doc), fmt::format(kNoRoot, (doc.parent_path() / "c.md").string()));
  bare.authorized_roots = {doc.parent_path().string()};
  EXPECT_EQ(resolved("c.md", bare, doc), "ok " + (doc.parent_path() / "c.md").string());
  bare.authorized_roots = {(dir_ / "outside").string()};
  EXPECT_EQ(resolved("c.md", bare, doc), fmt::format(kOutsideRoots, (doc.parent_path() / "c.md").string(),
                                                     fs::canonical(dir_ / "outside").string()));
}

TEST_F(ToolPath, WithoutAnyRootEveryPathButTheActiveDocumentIsRefused) {
  config::AiConfig bare;
  bare.project_root = (dir_ / "gone").string();
  EXPECT_EQ(resolved((proj_ / "sub" / "f.txt").string(), bare),
            fmt::format(kNoRoot, (proj_ / "sub" / "f.txt").string()));
  EXPECT_EQ(resolved("rel/x.txt", bare), fmt::format(kNoRoot, "rel/x.txt"));
  EXPECT_EQ(resolved("../x", bare), fmt::format(kNoRoot, "x"));
  const fs::path doc = dir_ / "notes" / "a.md";
  EXPECT_EQ(resolved(doc.string(), bare, doc), "ok " + doc.string());
  // The refusal keeps its run of thirteen blanks.
  EXPECT_NE(resolved("x", bare).find("（open_project），" + std::string(13, ' ') + "或配置"), std::string::npos);
}

}  // namespace
}  // namespace zelt::tools
