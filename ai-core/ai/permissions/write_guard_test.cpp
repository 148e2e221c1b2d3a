#include "ai/permissions/write_guard.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::permissions {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAllMissing =
    "❌ 这是**项目外**写入，必须说明清楚才能改。缺：为什么**必须**在项目外改（写项目内不行在哪）；改什么（新建 / 追加 / "
    "替换哪些行）；怎么回退（备份路径 / 原值 / 反向命令）。请在**工具参数**里补上 `why_outside`（为什么必须项目外）/ "
    "`what_changes`（改什么）/ `rollback`（怎么回退）—— 目标是项目以外的文件，用户需要据此判断能不能批。⚠️ 写进命令的 `#` "
    "注释**无效**（闸只读参数；2026-10-05 实测模型这么试过一轮）。";

// A fixed home folder for the guard's tests; the real one is put back afterwards.
class WriteGuardTest : public ::testing::Test {
 protected:
  static nlohmann::json explained() {
    return {{"why_outside", "system file"}, {"what_changes", "append a line"}, {"rollback", "remove the line"}};
  }
  zelt::testing::ScopedEnv home_{"HOME", "/home/u"};
  const std::optional<fs::path> root_ = fs::path("/p");
};

TEST_F(WriteGuardTest, PathFunctions) {
  EXPECT_EQ(expand_home_path("~"), "/home/u");
  EXPECT_EQ(expand_home_path("~/a"), "/home/u/a");
  EXPECT_EQ(expand_home_path("~\\a"), "/home/u/a");
  EXPECT_EQ(expand_home_path("$HOME/a"), "/home/u/a");
  EXPECT_EQ(expand_home_path("${HOME}/a"), "/home/u/a");
  EXPECT_EQ(expand_home_path("~user/a"), "~user/a");
  EXPECT_EQ(expand_home_path("$HOMEx/a"), "$HOMEx/a");
  EXPECT_EQ(expand_home_path("~//etc/passwd"), "/home/u/etc/passwd");  // never out of the home folder

  EXPECT_EQ(resolve_user_path("  ~/notes "), fs::path("/home/u/notes"));
  EXPECT_EQ(resolve_user_path("~//notes"), fs::path("/home/u/notes"));
  EXPECT_EQ(resolve_user_path("notes"), fs::path("/home/u/notes"));  // the home folder, not the project
  EXPECT_EQ(resolve_user_path("/srv/x/../y"), fs::path("/srv/y"));
  EXPECT_EQ(resolve_user_path("   "), std::nullopt);

  EXPECT_EQ(normalize_guard_path("/p/../other/x"), fs::path("/other/x"));
  EXPECT_EQ(normalize_guard_path("a/./b/../../../c"), fs::path("../c"));
  EXPECT_EQ(normalize_guard_path("/p/a/"), fs::path("/p/a"));
}

TEST_F(WriteGuardTest, EachPathComponentAsItsText) {
  const struct {
    std::string path;
    std::vector<std::string> texts;
  } cases[] = {
      {"/srv/a.txt", {"\\", "srv", "a.txt"}},
      {"./a/../b", {".", "a", "..", "b"}},
      {"rel/名字", {"rel", "名字"}},
      {"/x/bad\xff", {"\\", "x", "bad\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> texts;
    for (const auto& component : fs::path(c.path)) texts.push_back(path_component_text(component));
    EXPECT_EQ(texts, c.texts);
  }
}

TEST_F(WriteGuardTest, ClassesOfWritePaths) {
  config::ExternalWriteGuardSettings settings;
  settings.allowed_paths = {"~/notes", "  "};
  settings.credential_paths = {"/srv/keys"};
  const auto data_ai = (base::data_dir() / "ai" / "worklog.md").string();
  const struct {
    std::string path;
    bool with_root;
    WritePathClass expected;
  } cases[] = {
      {"out.txt", true, WritePathClass::Inside},
      {"/p/sub/a", true, WritePathClass::Inside},
      {"/etc/cron.d/x", true, WritePathClass::Outside},
      {"/p/../other/x", true, WritePathClass::Outside},
      {"../x", true, WritePathClass::Outside},
      {"~/.ssh/authorized_keys", true, WritePathClass::Credential},
      {"/home/u/.config/gh/hosts.yml", true, WritePathClass::Credential},
      {"/home/u/.config/other/x", true, WritePathClass::Outside},
      {"/home/u/.netrc", true, WritePathClass::Credential},
      {"/srv/keys/a", true, WritePathClass::Credential},
      {"~/notes/today.md", true, WritePathClass::Inside},
      {"/home/u/notesx/a", true, WritePathClass::Outside},
      {"/other/.zelt-agent/worklog.md", true, WritePathClass::Inside},
      {"/other/.zelt-agent/secrets/worklog.md", true, WritePathClass::Outside},
      {data_ai, true, WritePathClass::Inside},
      {"/other/worklog.md", true, WritePathClass::Outside},
      // Without a project root.
      {"a/b", false, WritePathClass::Inside},
      {"../b", false, WritePathClass::Outside},
      {"/tmp/b", false, WritePathClass::Outside},
      {"~/b", false, WritePathClass::Outside},  // absolute once expanded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(classify_write_path(c.path, c.with_root ? root_ : std::nullopt, &settings), c.expected);
  }
  // Without settings only the built-in rules hold.
  EXPECT_EQ(classify_write_path("~/notes/a", root_, nullptr), WritePathClass::Outside);
  EXPECT_EQ(classify_write_path("/srv/keys/a", root_, nullptr), WritePathClass::Outside);
}

TEST_F(WriteGuardTest, HomeRelativeTargetOfAProjectAtHomeIsACredential) {
  const auto refusal = guard_shell_write("echo k >> .ssh/authorized_keys", fs::path("/home/u"), {}, nullptr);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->rfind("❌ 这条命令要写 `.ssh/authorized_keys` —— 它在**凭据目录**里", 0), 0u) << *refusal;
}

TEST_F(WriteGuardTest, ShellCommands) {
  const std::string scope_named =
      "❌ 权限范围文件（pelora-permissions.toml / .zelt-agent/permissions.toml）只能由用户维护，AI 不得通过 shell 写入。";
  const std::string credential =
      "❌ 这条命令要写 `~/.ssh/authorized_keys` —— 它在**凭据目录**里（SSH / GPG / 云凭据等），默认不允许 AI "
      "写。这类文件被覆盖后往往**不可恢复**（连带不上服务器）。请改为由用户自己执行；确需改动请写到项目内再让用户搬过去。";
  nlohmann::json blank_why = explained();
  blank_why["why_outside"] = "  \t";
  const struct {
    std::string command;
    nlohmann::json args;
    std::optional<std::string> expected;
  } cases[] = {
      {"cat .zelt-agent/permissions.toml", {}, scope_named},
      {"echo x > pelora-permissions.toml", explained(), scope_named},
      {"echo x > .zelt-agent/permissions.to'ml'", {},
       "❌ 这条命令要写权限范围文件 `.zelt-agent/permissions.toml`。它决定下一回合的 Auto 批准范围，只能由用户维护，AI 不得修改。"},
      {"echo key >> ~/.ssh/authorized_keys", explained(), credential},
      {"echo x > out.txt", {}, std::nullopt},
      {"echo x > /tmp/a.txt", {}, "❌ 这条命令会写到**项目以外**，必须说明清楚才能执行。" + std::string(kAllMissing)},
      {"echo x > /tmp/a.txt", explained(), std::nullopt},
      {"echo x > /tmp/a.txt", blank_why,
       "❌ 这条命令会写到**项目以外**，必须说明清楚才能执行。❌ 这是**项目外**写入，必须说明清楚才能改。缺：为什么**必须**在项目外改（写项目内不行在哪）。请在**工具参数**里补上 "
       "`why_outside`（为什么必须项目外）/ `what_changes`（改什么）/ `rollback`（怎么回退）—— "
       "目标是项目以外的文件，用户需要据此判断能不能批。⚠️ 写进命令的 `#` 注释**无效**（闸只读参数；2026-10-05 实测模型这么试过一轮）。"},
      {"cp a.txt $TMP", {}, "❌ 这条命令会写到**项目以外**（或目标路径解析不出），必须说明清楚才能执行。" + std::string(kAllMissing)},
      {"cp a.txt $TMP", explained(), std::nullopt},
      {"echo x > /tmp/a # why_outside: because", {}, "❌ 这条命令会写到**项目以外**，必须说明清楚才能执行。" + std::string(kAllMissing)},
      {"ls -la", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(guard_shell_write(c.command, root_, c.args, nullptr), c.expected);
  }
}

TEST_F(WriteGuardTest, FileTargets) {
  EXPECT_EQ(check_file_write_target("src/a.cpp", root_, nullptr, {}), std::nullopt);
  EXPECT_EQ(check_file_write_target("/etc/hosts", root_, nullptr, {}), std::string(kAllMissing));
  EXPECT_EQ(check_file_write_target("/etc/hosts", root_, nullptr, explained()), std::nullopt);
  EXPECT_EQ(check_file_write_target("~/.aws/credentials", root_, nullptr, explained()),
            "❌ `~/.aws/credentials` 在**凭据目录**里（SSH / GPG / 云凭据等），默认不允许 AI 写入 —— "
            "这类文件改坏了会直接导致连不上、且往往不可恢复。请让用户自己改；确需改动请把内容写到项目内，再由用户搬过去。");
  EXPECT_EQ(missing_outside_explanation(explained()), std::nullopt);
  EXPECT_EQ(missing_outside_explanation(nlohmann::json::array()), std::string(kAllMissing));
}

}  // namespace
}  // namespace zelt::permissions
