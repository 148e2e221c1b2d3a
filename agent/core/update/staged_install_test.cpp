#include "agent/core/update/staged_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/update_test_support.hpp"
#include "base/hash.hpp"
#include "base/process.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file_text;
using testing::write_file_text;

class StagedInstall : public testing::UpdateTest {
 protected:
  fs::path root = data_.path() / "install-root";
  fs::path staged(std::string_view content) {
    const fs::path dir = versions_dir() / ".staging-test";
    write_file_text(dir / "zelt_agent_core_tests", content);
    write_file_text(dir / "lib" / "data.txt", "data");
    return dir;
  }
  void make_layout() {
    write_file_text(root / "install.json", "{}");
    write_file_text(root / std::string(kInstallLauncherName), "#!/bin/sh\n");
  }
};

TEST_F(StagedInstall, PromotionReplacesTheVersionAndPointsCurrentAtIt) {
  ASSERT_TRUE(promote_staged_version(staged("one"), "1.0.21"));
  const auto again = promote_staged_version(staged("two"), "1.0.21");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, versions_dir() / "1.0.21");
  EXPECT_EQ(read_file_text(versions_dir() / "1.0.21" / "zelt_agent_core_tests"), "two");
  EXPECT_EQ(read_current_version(), versions_dir() / "1.0.21");
  EXPECT_FALSE(fs::exists(versions_dir() / ".staging-test"));

  const auto missing = promote_staged_version(versions_dir() / ".staging-gone", "1.0.22");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().text(), ::testing::StartsWith("网络错误: 暂存目录就位失败: "));
}

TEST_F(StagedInstall, WithoutInstallJsonTheLayoutIsLeftAlone) {
  zelt::testing::ScopedEnv env("PELORA_INSTALL_ROOT", root.string());
  ASSERT_TRUE(promote_staged_version(staged("x"), "1.0.21"));
  EXPECT_FALSE(fs::exists(root / "versions"));
  EXPECT_FALSE(fs::exists(update_state_dir() / "pending.json"));
}

TEST_F(StagedInstall, TheInstallLayoutGetsACopyAndItsMarkers) {
  zelt::testing::ScopedEnv env("PELORA_INSTALL_ROOT", root.string());
  make_layout();
  ASSERT_TRUE(promote_staged_version(staged("first"), "1.0.20"));
  EXPECT_EQ(read_file_text(root / "current.txt"), "versions/1.0.20");
  EXPECT_FALSE(fs::exists(root / "previous.txt"));
  EXPECT_EQ(read_pending_version(), "1.0.20");

  ASSERT_TRUE(promote_staged_version(staged("second"), "1.0.21"));
  EXPECT_EQ(read_file_text(root / "versions" / "1.0.21" / "zelt_agent_core_tests"), "second");
  EXPECT_EQ(read_file_text(root / "versions" / "1.0.21" / "lib" / "data.txt"), "data");
  EXPECT_EQ(read_file_text(root / "current.txt"), "versions/1.0.21");
  EXPECT_EQ(read_file_text(root / "previous.txt"), "versions/1.0.20");

  // Activating the current version again keeps previous.txt.
  ASSERT_TRUE(activate_install_version(root, "1.0.21", versions_dir() / "1.0.21"));
  EXPECT_EQ(read_file_text(root / "previous.txt"), "versions/1.0.20");
  for (const auto& entry : fs::directory_iterator(root)) EXPECT_FALSE(entry.path().extension() == ".tmp");

  const auto hidden = activate_install_version(root, ".beta", versions_dir() / "1.0.21");
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().message, "非法版本号: \".beta\"");
}

TEST_F(StagedInstall, ARestartWithoutAnExecutableFailsAfterMarkingTheRequest) {
  const auto r = request_restart();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "清单解析失败: 已暂存更新包，但其中未找到可执行文件，无法完成更新（未修改当前运行版本）");
  EXPECT_EQ(read_file_text(update_state_dir() / "restart_pending"), "1");
}

TEST_F(StagedInstall, TheRestartShellWaitsForTheProcessAndStartsTheProgramWithItsArguments) {
  const fs::path out = data_.path() / "started.txt";
  const fs::path program = data_.path() / "bin" / "new program";
  write_file_text(program, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$OUT\"\n");
  fs::permissions(program, fs::perms::owner_all);
  zelt::testing::ScopedEnv out_env("OUT", out.string());
  // A process id that is gone: the shell starts the program at once.
  ASSERT_TRUE(schedule_restart_script(program, std::nullopt, {"serve", "it's $HOME", "a b"}, 999999));
  for (int i = 0; i < 200 && read_file_text(out).empty(); ++i) ::usleep(20000);
  EXPECT_EQ(read_file_text(out), "[serve]\n[it's $HOME]\n[a b]\n");
  EXPECT_THAT(std::string(restart_script_text()), ::testing::Not(::testing::HasSubstr(program.string())));
}

TEST_F(StagedInstall, TheRestartShellStartsNothingAfterTheProcessSwitchedInPlace) {
  const fs::path program = data_.path() / "bin" / "new";
  write_file_text(program, "#!/bin/sh\necho started \"$@\"\n");
  fs::permissions(program, fs::perms::owner_all);
  const fs::path marker = data_.path() / "switched";
  // The shell run to its end here: the process id is gone, so it does not wait.
  const struct {
    const char* marker_text;
    const char* out;
  } cases[] = {{"999999", ""}, {"999998", "started serve\n"}, {nullptr, "started serve\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker_text ? c.marker_text : "no marker");
    fs::remove(marker);
    if (c.marker_text) write_file_text(marker, c.marker_text);
    base::ProcessCommand shell;
    shell.program = "/bin/sh";
    shell.arguments = {"-c", std::string(restart_script_text()), "restart", "999999", marker.string(), program.string(),
                       "serve"};
    const auto ran = base::run_captured(std::move(shell));
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->out, c.out);
  }
}

TEST_F(StagedInstall, ARestartRequestClearsAnEarlierSwitchMarker) {
  write_file_text(in_place_switch_marker(), "42");
  (void)request_restart();
  EXPECT_FALSE(fs::exists(in_place_switch_marker()));
}

TEST_F(StagedInstall, DesktopLaunchersOfTheOldProgramAreRepointed) {
  zelt::testing::ScopedEnv data_home("XDG_DATA_HOME", (data_.path() / "share").string());
  zelt::testing::ScopedEnv config_home("XDG_CONFIG_HOME", (data_.path() / "config").string());
  const fs::path app = data_.path() / "share" / "applications" / "zelt.desktop";
  const fs::path autostart = data_.path() / "config" / "autostart" / "zelt.desktop";
  const fs::path other = data_.path() / "share" / "applications" / "other.desktop";
  write_file_text(app, "[Desktop Entry]\nExec=/opt/old/zelt-agent serve --bind 1\nName=Zelt\n");
  write_file_text(autostart, "[Desktop Entry]\nExec=\"/opt/old/zelt-agent\" serve\n");
  write_file_text(other, "[Desktop Entry]\nExec=/opt/old/zelt-agent-x\n");
  repoint_desktop_launchers("/opt/old/zelt-agent", "/opt/new $v/zelt-agent");
  EXPECT_EQ(read_file_text(app), "[Desktop Entry]\nExec=\"/opt/new \\\\$v/zelt-agent\" serve --bind 1\nName=Zelt\n");
  EXPECT_EQ(read_file_text(autostart), "[Desktop Entry]\nExec=\"/opt/new \\\\$v/zelt-agent\" serve\n");
  EXPECT_EQ(read_file_text(other), "[Desktop Entry]\nExec=/opt/old/zelt-agent-x\n");
}

TEST(RestartQuoting, PowerShellQuotesDoubleSingleQuotes) {
  EXPECT_EQ(quote_for_powershell("C:\\Program Files\\it's\\a.exe"), "C:\\Program Files\\it''s\\a.exe");
  EXPECT_EQ(quote_for_powershell("''"), "''''");
  EXPECT_EQ(quote_for_powershell("plain"), "plain");
}

TEST_F(StagedInstall, VerifyFileSha256) {
  const fs::path file = data_.path() / "bin" / "payload";
  write_file_text(file, "payload");
  std::string digest = base::sha256_hex_full("payload");
  for (auto& c : digest) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(verify_file_sha256(file, " " + digest + " "));
  EXPECT_EQ(verify_file_sha256(file, "").error().message, "清单解析失败: 清单缺少 sha256");
  EXPECT_EQ(verify_file_sha256(file, "ab").error().message,
            "清单解析失败: SHA256 不匹配：期望 ab，实际 " + base::sha256_hex_full("payload"));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(verify_file_sha256(data_.path() / "missing", "ab"));
}

}  // namespace
}  // namespace zelt::core
