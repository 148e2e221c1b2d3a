// The user's tool hooks as real `sh` processes: what a hook sees of the call, the clipped
// arguments, the "hook" audit record, the WARN of a failing hook, and the kill at the time-out
// that also ends what the script started.
#include "ai/shell/tool_hooks.hpp"

#include <poll.h>
#include <signal.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ai/sandbox/exec_audit.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::shell {
namespace {

namespace fs = std::filesystem;

// One data directory for the suite: the log stays open in the folder of its first line.
class ToolHookRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new zelt::testing::ScopedTempDir();
    env_ = new zelt::testing::ScopedEnv("ZELT_DATA_DIR", data_->path().string());
  }
  static void TearDownTestSuite() {
    delete env_;
    delete data_;
  }
  void SetUp() override { fs::remove(out()); }
  fs::path out() const { return data_->path() / "hook.out"; }
  std::string seen() const { return fs::exists(out()) ? zelt::testing::read_file(out()) : std::string(); }
  // A script that writes what the hook sees, one variable a line.
  std::string echo_script() const {
    return "printf '%s|%s|%s|%s\\n' \"$ZELT_TOOL\" \"$ZELT_HOOK_PHASE\" \"${ZELT_TOOL_STATUS-unset}\" "
           "\"$ZELT_TOOL_ARGS\" >> '" + out().string() + "'";
  }
  std::string log_since(std::size_t before) const {
    return log::testing::read_file(log::current_log_path()).substr(before);
  }
  std::size_t log_size() const {
    log::ensure_log_initialized();
    return log::testing::read_file(log::current_log_path()).size();
  }

 private:
  static inline zelt::testing::ScopedTempDir* data_ = nullptr;
  static inline zelt::testing::ScopedEnv* env_ = nullptr;
};

TEST_F(ToolHookRuns, TheHookSeesTheCallAndIsAudited) {
  config::HookSettings settings;
  settings.enabled = true;
  settings.pre_tool = "  ";
  settings.post_tool = echo_script();
  run_tool_hook(5, echo_script(), "read_file", R"({"path":"a"})", HookPhase::Pre, HookStatus::None);
  run_post_tool_hook(settings, "read_file", R"({"path":"a"})", false);
  run_post_tool_hook(settings, "write_file", "{}", true);
  settings.enabled = false;
  run_post_tool_hook(settings, "never", "{}", true);
  EXPECT_EQ(seen(), "read_file|pre|unset|{\"path\":\"a\"}\n"
                    "read_file|post|err|{\"path\":\"a\"}\n"
                    "write_file|post|ok|{}\n");
  const std::string audit = zelt::testing::read_file(sandbox::exec_audit_path());
  EXPECT_NE(audit.find(R"("kind":"hook")"), std::string::npos) << audit;
  EXPECT_NE(audit.find("pre timeout=5s script=printf"), std::string::npos) << audit;
  EXPECT_NE(audit.find("post timeout=30s script=printf"), std::string::npos) << audit;
}

TEST_F(ToolHookRuns, LongTextsAreClippedByCharacters) {
  const struct {
    std::string text;
    std::string clipped;
  } cases[] = {
      {std::string(20000, 'a'), std::string(16000, 'a') + "…"},
      {std::string(16000, 'a'), std::string(16000, 'a')},
      // 16000 characters of three bytes each stay whole; one more is cut.
      {[] { std::string s; for (int i = 0; i < 16000; ++i) s += "字"; return s; }(),
       [] { std::string s; for (int i = 0; i < 16000; ++i) s += "字"; return s; }()},
      {[] { std::string s; for (int i = 0; i < 16001; ++i) s += "字"; return s; }(),
       [] { std::string s; for (int i = 0; i < 16000; ++i) s += "字"; return s + "…"; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(clip_hook_text(c.text), c.clipped);
  }
  run_tool_hook(5, "printf '%s' \"$ZELT_TOOL_ARGS\" > '" + out().string() + "'", "t", std::string(20000, 'a'),
                HookPhase::Post, HookStatus::Ok);
  EXPECT_EQ(seen(), std::string(16000, 'a') + "…");
}

TEST_F(ToolHookRuns, AFailingHookLeavesOneWarnAndTheCallerGoesOn) {
  const auto before = log_size();
  run_tool_hook(5, "exit 3", "read_file", "{}", HookPhase::Pre, HookStatus::None);
  const std::string lines = log_since(before);
  const std::string warn = "hook 非零退出 (pre/read_file): exit code 3";
  ASSERT_NE(lines.find(warn), std::string::npos) << lines;
  EXPECT_EQ(lines.find(warn, lines.find(warn) + 1), std::string::npos);
  EXPECT_NE(lines.find("ai.hooks"), std::string::npos);
}

TEST_F(ToolHookRuns, TheTimeoutKillsTheHookAndWhatItStarted) {
  const fs::path pid_file = out().string() + ".pid";
  const auto before = log_size();
  // Timeout 0 counts as one second; the script and its background child would run far longer.
  run_tool_hook(0, "sleep 30 & echo $! > '" + pid_file.string() + "'; wait; echo finished >> '" + out().string() + "'",
                "slow", "{}", HookPhase::Pre, HookStatus::None);
  EXPECT_EQ(seen(), "");
  EXPECT_NE(log_since(before).find("hook 超时 1s (pre/slow)，已终止"), std::string::npos);
  const int child = std::stoi(zelt::testing::read_file(pid_file));
  // The background child is gone or only waits to be collected by its new parent. The kill is sent
  // to it before the hook's run returns, but a loaded machine may take a moment to end it.
  std::string state;
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, name;
    state.clear();
    if (!(stat >> pid >> name >> state) || state == "Z") break;
    ::poll(nullptr, 0, 10);
  }
  EXPECT_TRUE(state.empty() || state == "Z") << state;
}

}  // namespace
}  // namespace zelt::shell
