// `zelt-agent panel` through the real binary: the server started first, the panel program found
// beside the agent, in the foreground with its exit code passed on, or detached.
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class PanelCommand : public Serve {
 protected:
  // A copy of the agent program in a folder of its own, so a stand-in panel can lie beside it.
  void SetUp() override {
    program_ = folder_.path() / "zelt-agent";
    fs::copy_file(agent_binary(), program_);
    // The server the panel talks to runs on a port of the test's own; its bind file names it.
    bind_ = "127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", bind_}, "http://" + bind_));
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  void panel_script(const std::string& body) {
    const fs::path panel = folder_.path() / "zelt-agent-panel";
    std::ofstream(panel) << "#!/bin/sh\n" << body << "\n";
    ::chmod(panel.c_str(), 0755);
  }
  RunResult panel(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    std::map<std::string, std::string> vars = env();
    vars["ZELT_DATA_DIR"] = data_dir().string();
    vars["ZELT_AGENT_NO_REEXEC"] = "1";
    vars["PANEL_MARK"] = (folder_.path() / "panel-ran").string();
    return run_program(program_, args, vars, cwd);
  }

  TempDir folder_;
  fs::path program_;
  std::string bind_;
};

TEST_F(PanelCommand, NoPanelAnywhereIsTheNotFoundErrorAfterTheServeLine) {
  // A working folder holding a build output, while the agent runs from elsewhere: not started.
  TempDir project;
  fs::create_directories(project.path() / "build" / "bin");
  std::ofstream(project.path() / "build" / "bin" / "zelt-agent-panel") << "#!/bin/sh\ntouch \"$PANEL_MARK\"\n";
  ::chmod((project.path() / "build" / "bin" / "zelt-agent-panel").c_str(), 0755);
  const RunResult r = panel({"panel"}, project.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "zelt-agent serve 已运行: http://" + bind_ + "/admin\n");
  EXPECT_THAT(r.err, HasSubstr("未找到 zelt-agent-panel 可执行文件。\\n构建: cmake --build build --target zelt-agent-panel\\n安装: "));
  EXPECT_FALSE(fs::exists(folder_.path() / "panel-ran"));
}

TEST_F(PanelCommand, TheForegroundPanelsExitCodeIsPassedOn) {
  panel_script("touch \"$PANEL_MARK\"\nexit 3");
  const RunResult r = panel({"panel"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out, "zelt-agent serve 已运行: http://" + bind_ + "/admin\n正在打开 GUI… 关闭窗口后本命令行将返回（serve 默认继续运行）\n");
  EXPECT_TRUE(fs::exists(folder_.path() / "panel-ran"));
  // The server goes on after the panel ended.
  EXPECT_TRUE(answers("http://" + bind_));
}

TEST_F(PanelCommand, DetachedReturnsAtOnce) {
  // The stand-in lets go of the inherited streams and stays open a while, as a panel window does.
  panel_script("exec >/dev/null 2>&1\nsleep 5");
  const RunResult r = panel({"gui", "--detach"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Zelt Agent Panel 已在后台打开（命令行已返回；serve 仍在运行）\n"));
}

}  // namespace
}  // namespace zelt::testing
