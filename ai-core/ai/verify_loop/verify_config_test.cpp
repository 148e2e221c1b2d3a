#include "ai/verify_loop/verify_config.hpp"

#include <functional>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::verify_loop {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

std::string verify_config_static(std::string_view program, std::string_view args) {
  return fmt::format("[verify]\nenabled = true\n[verify.static]\nprogram = \"{}\"\nargs = {}\n", program, args);
}

// One project per row: the shared and the local file (absent: no file), the files besides, and
// either the exact error or what the loaded configuration holds.
TEST(VerifyConfig, EachPairOfFilesLoadsToItsConfigurationOrItsExactError) {
  const struct {
    const char* name;
    std::optional<std::string> shared;
    std::optional<std::string> local;
    std::function<void(const fs::path&)> arrange;
    std::string error;  // "{root}" stands for the project folder
    std::function<void(const VerifyConfig&)> check;
  } cases[] = {
      {"no file at all", std::nullopt, std::nullopt, {}, "",
       [](const VerifyConfig& c) {
         EXPECT_EQ(c, VerifyConfig{});
         EXPECT_EQ(c.timeout_secs, 600u);
         EXPECT_EQ(c.max_attempts, 2u);
         EXPECT_EQ(c.same_failure_stop, 2u);
       }},
      {"only the local file", std::nullopt, verify_config_static("cargo", R"(["check"])"), {}, "",
       [](const VerifyConfig& c) {
         EXPECT_TRUE(c.enabled);
         EXPECT_TRUE(c.local_file_found);
         EXPECT_FALSE(c.shared_file_found);
         EXPECT_EQ(c.static_command, (VerifyCommand{"cargo", {"check"}, std::nullopt, true}));
         EXPECT_THAT(c.notices, ElementsAre("只找到 .zelt-agent/verify.toml（本机覆盖）；它不随项目共享、也不进检查点文件树。"));
       }},
      {"the local file bounds the shared command's time-out", verify_config_static("cargo", R"(["check"])"),
       "[verify.static]\ntimeout_secs = 10\n", {}, "",
       [](const VerifyConfig& c) {
         EXPECT_EQ(c.static_command, (VerifyCommand{"cargo", {"check"}, 30, true}));
         EXPECT_THAT(c.notices, ElementsAre("verify.static.timeout_secs=10 超出 30..1800，已钳位为 30",
                                            "已应用 .zelt-agent/verify.toml 本机覆盖（未提交、不随项目共享）。"));
       }},
      {"counts out of bounds", "[verify]\nmax_attempts = 0\nsame_failure_stop = 9\n", std::nullopt, {}, "",
       [](const VerifyConfig& c) {
         EXPECT_EQ(c.max_attempts, 1u);
         EXPECT_EQ(c.same_failure_stop, 5u);
         EXPECT_THAT(c.notices, ElementsAre("verify.max_attempts=0 超出 1..5，已钳位为 1",
                                            "verify.same_failure_stop=9 超出 1..5，已钳位为 5"));
       }},
      {"a disabled file still bounds its time-out and checks nothing",
       "[verify]\ntimeout_secs = 5000\n[verify.static]\nprogram = \"npm test\"\n", std::nullopt, {}, "",
       [](const VerifyConfig& c) {
         EXPECT_FALSE(c.enabled);
         EXPECT_FALSE(c.static_command);
         EXPECT_EQ(c.timeout_secs, 1800u);
         EXPECT_THAT(c.notices, ElementsAre("verify.timeout_secs=5000 超出 30..1800，已钳位为 1800"));
       }},
      {"a program with a blank", verify_config_static("npm test", "[]"), std::nullopt, {},
       "verify.static.program 含空白（`npm test`）；请写成 program + args 数组", {}},
      {"an inline shell command", verify_config_static("cmd", R"(["/C", "x"])"), std::nullopt, {},
       "verify.static 禁止 shell 内联命令（-c / /C / -Command）；请把逻辑写进项目内脚本，再传脚本路径", {}},
      {"a shell without a script", verify_config_static("bash", R"(["-e"])"), std::nullopt, {},
       "verify.static 使用 shell 时必须把项目内脚本路径作为第一个参数", {}},
      {"a shell with a script of the project", verify_config_static("bash", R"(["-e", "scripts/check.sh"])"),
       std::nullopt, [](const fs::path& root) { zelt::testing::write_file(root / "scripts/check.sh", "true\n"); }, "",
       [](const VerifyConfig& c) { EXPECT_EQ(c.static_command->args, (std::vector<std::string>{"-e", "scripts/check.sh"})); }},
      {"a missing script", verify_config_static("sh", R"(["check.sh"])"), std::nullopt, {},
       "verify.static 脚本不存在：check.sh", {}},
      {"a script above the root", verify_config_static("bash", R"(["../x.sh"])"), std::nullopt, {},
       "verify.static 脚本路径不能包含 `..` / 根前缀（`../x.sh`）", {}},
      {"an absolute script", verify_config_static("/usr/bin/true", "[]"), std::nullopt, {},
       "verify.static 脚本路径必须是项目内相对路径（`/usr/bin/true`）", {}},
      {"a link that leaves the root", verify_config_static("tools/run.sh", "[]"), std::nullopt,
       [](const fs::path& root) {
         zelt::testing::write_file(root.parent_path() / (root.filename().string() + "-outside/run.sh"), "true\n");
         fs::create_symlink(root.parent_path() / (root.filename().string() + "-outside"), root / "tools");
       },
       "verify.static 脚本路径越出项目根：tools/run.sh", {}},
      {"interpreter code inline", verify_config_static("python3", R"j(["-c", "print(1)"])j"), std::nullopt, {},
       "verify.static 禁止解释器内联代码（-c/-e）；请改用项目内脚本文件", {}},
      {"interpreter code inline with -e", verify_config_static("node", R"(["-e", "1"])"), std::nullopt, {},
       "verify.static 禁止解释器内联代码（-c/-e）；请改用项目内脚本文件", {}},
      {"shell names are case-sensitive", verify_config_static("CMD.EXE", R"(["/C", "x"])"), std::nullopt, {}, "",
       [](const VerifyConfig& c) { EXPECT_TRUE(c.static_command); }},
      {"an interpreter running a module", verify_config_static("python3", R"(["-m", "unittest"])"), std::nullopt, {},
       "", [](const VerifyConfig& c) { EXPECT_TRUE(c.static_command); }},
      {"only exact interpreter names", verify_config_static("python3.exe", R"j(["-c", "print(1)"])j"), std::nullopt, {},
       "", [](const VerifyConfig& c) { EXPECT_TRUE(c.static_command); }},
      {"a bar before a command substitution", verify_config_static("make", R"j(["a|$(b)"])j"), std::nullopt, {},
       "verify.static 含 shell 元字符 `|`（`a|$(b)`）；请改用 program + args，不要把 shell 命令塞进验证配置", {}},
      {"a command substitution", verify_config_static("make", R"j(["$(b)"])j"), std::nullopt, {},
       "verify.static 含命令替换 `$(`（`$(b)`），拒绝执行", {}},
      {"a dollar and a name", verify_config_static("make", R"(["$HOME"])"), std::nullopt, {}, "",
       [](const VerifyConfig& c) { EXPECT_TRUE(c.static_command); }},
      {"git push across two arguments", verify_config_static("git", R"(["push"])"), std::nullopt, {},
       "verify.static 命令含危险模式 `git push`，拒绝作为验证命令", {}},
      {"sudo alone", verify_config_static("sudo", "[]"), std::nullopt, {},
       "verify.static 命令含危险模式 `sudo `，拒绝作为验证命令", {}},
      {"app kind web", "[verify]\nenabled = true\n[verify.app]\nkind = \" Web \"\n", std::nullopt, {},
       "verify.app.kind=\"web\" 不支持（当前仅 none | command；web/desktop 步骤留后续）", {}},
      {"artifact path `.`", "[verify]\nenabled = true\n[verify.app]\nartifact_paths = [\"./dist\", \"./.\"]\n",
       std::nullopt, {}, "verify.app.artifact_paths 不能是 `.` 或包含 `..` / 根前缀（`./.`）", {}},
      {"artifact path `../x`", "[verify]\nenabled = true\n[verify.app]\nartifact_paths = [\"../x\"]\n", std::nullopt, {},
       "verify.app.artifact_paths 不能是 `.` 或包含 `..` / 根前缀（`../x`）", {}},
      {"artifact path absolute", "[verify]\nenabled = true\n[verify.app]\nartifact_paths = ['C:\\out']\n", std::nullopt,
       {}, "verify.app.artifact_paths 必须是项目内相对路径（`C:\\out`）", {}},
      {"an app command with its artifacts",
       "[verify]\nenabled = true\n[verify.app]\nkind = \"command\"\nprogram = \"make\"\nargs = [\"smoke\"]\n"
       "artifact_paths = [\"./dist\"]\n",
       std::nullopt, {}, "",
       [](const VerifyConfig& c) {
         EXPECT_TRUE(c.app_runs_command);
         EXPECT_EQ(c.app_command, (VerifyCommand{"make", {"smoke"}, std::nullopt, true}));
         EXPECT_THAT(c.app_artifact_paths, ElementsAre("./dist"));
         EXPECT_TRUE(c.notices.empty());
       }},
      {"enabled without commands", "[verify]\nenabled = true\n", std::nullopt, {}, "",
       [](const VerifyConfig& c) {
         EXPECT_FALSE(has_verify_command(c));
         EXPECT_THAT(c.notices, ElementsAre("enabled=true 但没有任何可执行验证命令（static/test/app）；Verify Loop 不会运行。"));
       }},
      {"detected commands", "[verify]\nenabled = true\nauto_detect = true\n", std::nullopt,
       [](const fs::path& root) {
         zelt::testing::write_file(root / "Cargo.toml", "[package]\nname = \"x\"\n");
         zelt::testing::write_file(root / "src/main.rs", "fn main() {}\n");
       },
       "",
       [](const VerifyConfig& c) {
         ASSERT_TRUE(c.static_command && c.test_command);
         EXPECT_EQ(c.static_command->program, "cargo");
         EXPECT_TRUE(c.static_command->required);
         EXPECT_EQ(c.test_command->program, "cargo");
         EXPECT_TRUE(c.notices.empty());
       }},
      {"a syntax error in the shared file", "[verify\n", verify_config_static("cargo", "[]"), {},
       "解析 {root}/pelora-verify.toml 失败: TOML parse error", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zelt::testing::ScopedTempDir project;
    if (c.shared) zelt::testing::write_file(project / "pelora-verify.toml", *c.shared);
    if (c.local) zelt::testing::write_file(project / ".zelt-agent/verify.toml", *c.local);
    if (c.arrange) c.arrange(project.path());
    const auto loaded = load_verify_config(project.path());
    if (c.check) {
      ASSERT_TRUE(loaded) << loaded.error().message;
      c.check(*loaded);
    } else {
      ASSERT_FALSE(loaded);
      std::string expected = c.error;
      if (auto at = expected.find("{root}"); at != std::string::npos) {
        expected.replace(at, 6, project.path().string());
        EXPECT_THAT(loaded.error().message, ::testing::StartsWith(expected));
      } else {
        EXPECT_EQ(loaded.error().message, expected);
      }
    }
    std::error_code ec;
    fs::remove_all(project.path().parent_path() / (project.path().filename().string() + "-outside"), ec);
  }
}

TEST(VerifyConfig, OnlyTheVerificationFilesOfTheRootAreVerificationFiles) {
  const fs::path root = "/work/p";
  for (const auto* path : {"pelora-verify.toml", "./pelora-verify.toml", ".zelt-agent/verify.toml",
                           "/work/p/pelora-verify.toml", "sub/../pelora-verify.toml"})
    EXPECT_TRUE(is_verification_file(root, path)) << path;
  for (const auto* path : {"verify.toml", "sub/pelora-verify.toml", "/work/q/pelora-verify.toml", ""})
    EXPECT_FALSE(is_verification_file(root, path)) << path;
}

}  // namespace
}  // namespace zelt::verify_loop

namespace zelt::verify_loop {
namespace {

// One verification file read alone: its 32-bit counts bounded by their type, not by the loop's
// limits, and the two error forms with the file's path in front.
TEST(VerifyFileRead, CountsOutsideTheirTypeRejectTheFileAndAFolderDoesNotRead) {
  zelt::testing::ScopedTempDir project;
  const fs::path file = project.path() / "pelora-verify.toml";
  const auto missing = read_verify_file(file);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  const struct {
    const char* text;
    std::optional<std::uint32_t> max_attempts;  // when the file reads
    bool declares = true;
  } reads[] = {
      {"[verify]\nmax_attempts = 0\n", 0u},
      {"[verify]\nmax_attempts = 4294967295\n", 4294967295u},
      {"", std::nullopt, false},
      {"[other]\nmax_attempts = -1\n", std::nullopt, false},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.text);
    zelt::testing::write_file(file, c.text);
    const auto read = read_verify_file(file);
    ASSERT_TRUE(read && *read) << (read ? "absent" : read.error().message);
    EXPECT_EQ((*read)->verify.has_value(), c.declares);
    if (c.declares) {
      EXPECT_EQ((*read)->verify->max_attempts, c.max_attempts);
    }
  }
  for (const char* text : {"[verify]\nmax_attempts = -1\n", "[verify]\nmax_attempts = 4294967296\n",
                           "[verify]\nmax_attempts = 2\nmax_attempts = 3\n", "[verify]\nenabled = \"yes\"\n"}) {
    SCOPED_TRACE(text);
    zelt::testing::write_file(file, text);
    const auto read = read_verify_file(file);
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error().message, ::testing::StartsWith("解析 " + file.string() + " 失败: TOML parse error at line "));
    EXPECT_FALSE(read.error().message.ends_with("\n"));
  }
  fs::remove(file);
  fs::create_directories(file);
  const auto folder = read_verify_file(file);
  ASSERT_FALSE(folder);
  EXPECT_THAT(folder.error().message, ::testing::StartsWith("读取 " + file.string() + " 失败: "));
}

}  // namespace
}  // namespace zelt::verify_loop
