#include "ai/permissions/project_scope.hpp"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

namespace fs = std::filesystem;
using Lists = std::vector<std::string>;

// A project folder of its own with the two scope files written as each case asks.
class ProjectScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zelt-scope-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / ".zelt-agent");
  }
  void TearDown() override { fs::remove_all(root_); }
  void files(std::optional<std::string> shared, std::optional<std::string> local) {
    fs::remove(root_ / kSharedPermissionFile);
    fs::remove(root_ / kLocalPermissionFile);
    if (shared) std::ofstream(root_ / kSharedPermissionFile) << *shared;
    if (local) std::ofstream(root_ / kLocalPermissionFile) << *local;
  }
  fs::path root_;
};

TEST_F(ProjectScopeTest, NeitherFileAndNoRootGiveTheDefault) {
  const auto defaults = default_project_permissions();
  EXPECT_EQ(defaults.allowed_paths, Lists{"."});
  EXPECT_EQ(defaults.protected_paths, (Lists{".git", ".zelt-agent/secrets"}));
  EXPECT_EQ(load_project_permissions(std::nullopt), defaults);
  files(std::nullopt, std::nullopt);
  EXPECT_EQ(load_project_permissions(root_), defaults);
}

TEST_F(ProjectScopeTest, TheOverrideOnlyNarrows) {
  const std::string narrowed_paths = "本机 permissions 覆盖已收窄 allowed_paths";
  const struct {
    const char* name;
    std::optional<std::string> shared, local;
    Lists allowed_paths, allowed_commands, network_domains, protected_paths, notes;
  } cases[] = {
      {"paths narrowed", "[auto]\nallowed_paths = [\"src\", \"docs\"]\n", "[auto]\nallowed_paths = [\"src/ui\"]\n",
       {"src/ui"}, {}, {}, {".git", ".zelt-agent/secrets"}, {narrowed_paths}},
      {"no shared paths admit any", "[auto]\nallowed_commands = []\n", "[auto]\nallowed_paths = [\"tests\"]\n",
       {"tests"}, {}, {}, {".git", ".zelt-agent/secrets"}, {narrowed_paths}},
      {"commands compared with white space collapsed", "[auto]\nallowed_commands = [\"cargo  test\"]\n",
       "[auto]\nallowed_commands = [\"cargo test\"]\n", {"."}, {"cargo test"}, {}, {".git", ".zelt-agent/secrets"},
       {"本机 permissions 覆盖已收窄 allowed_commands"}},
      {"an empty shared command list lets any through", "[auto]\nallowed_commands = []\n",
       "[auto]\nallowed_commands = [\"make & make test\"]\n", {"."}, {"make & make test"}, {},
       {".git", ".zelt-agent/secrets"}, {"本机 permissions 覆盖已收窄 allowed_commands"}},
      {"domains compared trimmed and lower-cased", "[auto]\nnetwork_domains = [\"Mirror-Host\"]\n",
       "[auto]\nnetwork_domains = [\" mirror-host \"]\n", {"."}, {}, {" mirror-host "}, {".git", ".zelt-agent/secrets"},
       {"本机 permissions 覆盖已收窄 network_domains"}},
      {"protected added, the fixed two once", "[auto]\nprotected_paths = [\".git\"]\n",
       "[auto]\nprotected_paths = [\"build\"]\n", {"."}, {}, {}, {".git", "build", ".zelt-agent/secrets"},
       {"本机 permissions 覆盖已追加 protected_paths"}},
      {"only the override", std::nullopt, "[auto]\nallowed_paths = [\"src\"]\nnetwork_domains = [\"a.example\"]\n",
       {"src"}, {}, {"a.example"}, {".git", ".zelt-agent/secrets"},
       {narrowed_paths, "本机 permissions 覆盖已收窄 network_domains",
        "只有 .zelt-agent/permissions.toml（本机覆盖）；它不随项目共享、也不进检查点文件树。"}},
      {"a file without auto states nothing", "", "", {"."}, {}, {}, {".git", ".zelt-agent/secrets"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files(c.shared, c.local);
    const auto scope = load_project_permissions(root_);
    ASSERT_TRUE(scope) << scope.error();
    EXPECT_EQ(scope->allowed_paths, c.allowed_paths);
    EXPECT_EQ(scope->allowed_commands, c.allowed_commands);
    EXPECT_EQ(scope->network_domains, c.network_domains);
    EXPECT_EQ(scope->protected_paths, c.protected_paths);
    EXPECT_EQ(scope->notes, c.notes);
    EXPECT_EQ(scope->shared_file_present, c.shared.has_value());
    EXPECT_EQ(scope->local_file_present, c.local.has_value());
  }
}

TEST_F(ProjectScopeTest, RefusalsAndValidatorTexts) {
  const struct {
    std::optional<std::string> shared, local;
    std::string error;
  } cases[] = {
      {"[auto]\nallowed_paths = [\"src\", \"docs\"]\n", "[auto]\nallowed_paths = [\"tests\"]\n",
       ".zelt-agent/permissions.toml 的 allowed_paths `tests` 不在项目允许范围内（本机覆盖只能收窄）"},
      {"[auto]\nallowed_paths = [\"src\"]\n", "[auto]\nallowed_paths = [\"srcx/a\"]\n",
       ".zelt-agent/permissions.toml 的 allowed_paths `srcx/a` 不在项目允许范围内（本机覆盖只能收窄）"},
      {"[auto]\nallowed_commands = [\"cargo  test\"]\n", "[auto]\nallowed_commands = [\"cargo build\"]\n",
       ".zelt-agent/permissions.toml 的 allowed_commands `cargo build` 不在项目允许范围内（本机覆盖只能收窄）"},
      {"[auto]\nnetwork_domains = [\"a.example\"]\n", "[auto]\nnetwork_domains = [\"b.example\"]\n",
       ".zelt-agent/permissions.toml 的 network_domains `b.example` 不在项目允许范围内（本机覆盖只能收窄）"},
      {"[auto]\nprotected_paths = [\".\"]\n", std::nullopt, "protected_paths 不能是 `.`"},
      {"[auto]\nallowed_paths = [\"../x\"]\n", std::nullopt, "权限范围路径必须是项目内相对路径且不含 `..`：../x"},
      {"[auto]\nallowed_paths = [\"/etc\"]\n", std::nullopt, "权限范围路径必须是项目内相对路径且不含 `..`：/etc"},
      {"[auto]\nallowed_paths = ['C:\\x']\n", std::nullopt, "权限范围路径必须是项目内相对路径且不含 `..`：C:\\x"},
      {"[auto]\nallowed_paths = [\"  \"]\n", std::nullopt, "权限范围路径不能为空"},
      {"[auto]\nallowed_commands = [\"ls | wc\"]\n", std::nullopt, "allowed_commands 含 shell 元字符：ls | wc"},
      {"[auto]\nallowed_commands = [\" \"]\n", std::nullopt, "allowed_commands 不能包含空命令"},
      {"[auto]\nnetwork_domains = [\"https://a.example\"]\n", std::nullopt,
       "network_domains 只接受 host（不含 scheme/路径）：https://a.example"},
      {std::nullopt, "[auto]\nprotected_paths = [\"a/../..\"]\n", "权限范围路径必须是项目内相对路径且不含 `..`：a/../.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    files(c.shared, c.local);
    const auto scope = load_project_permissions(root_);
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error(), c.error);
  }
}

TEST_F(ProjectScopeTest, FilesThatCannotBeReadOrParsedNameThemselves) {
  files("[auto]\nallowed_path = [\"src\"]\n", std::nullopt);
  auto scope = load_project_permissions(root_);
  ASSERT_FALSE(scope);
  const auto shared = (root_ / kSharedPermissionFile).string();
  EXPECT_EQ(scope.error().rfind("解析 " + shared + " 失败: ", 0), 0u) << scope.error();
  EXPECT_NE(scope.error().find("allowed_path"), std::string::npos) << scope.error();

  files(std::nullopt, std::nullopt);
  fs::create_directories(root_ / kLocalPermissionFile);  // a folder where the file should be
  scope = load_project_permissions(root_);
  ASSERT_FALSE(scope);
  const auto local = (root_ / kLocalPermissionFile).string();
  EXPECT_EQ(scope.error().rfind("读取 " + local + " 失败: ", 0), 0u) << scope.error();
  fs::remove_all(root_ / kLocalPermissionFile);
}

TEST(CollapseWhitespace, WordsJoinedByOneBlank) {
  EXPECT_EQ(collapse_whitespace("  cargo \t test\u3000--all "), "cargo test --all");
  EXPECT_EQ(collapse_whitespace(" \n "), "");
  EXPECT_EQ(normalized_text_set({"a  b", " a b", "c"}), (std::set<std::string>{"a b", "c"}));
}

}  // namespace
}  // namespace zelt::permissions
