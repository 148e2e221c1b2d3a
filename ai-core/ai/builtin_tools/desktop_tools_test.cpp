// The desktop tools: the computer tool's target rule against the environment and a loopback
// OSWorld endpoint, and both tools on a virtual X server with real windows.
#include "ai/builtin_tools/desktop_tools.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ai/builtin_tools/builtin_testing.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"
#include "ai/tool_catalog/execute/read_tools.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"
// Last: the X headers define short macros the headers above must not see.
#include "ai/desktop/virtual_display_testing.hpp"

namespace zelt::tools::builtin {
namespace {

using nlohmann::json;
using zelt::testing::ScopedEnv;

constexpr std::string_view kDesktopHostOff = "宿主桌面键鼠未开启：请设置 ZELT_HOST_DESKTOP=1（高风险；macOS 还需辅助功能权限）";
constexpr std::string_view kDesktopNoTarget =
    "computer: 未配置目标。VM：设置 ZELT_OSWORLD_ENDPOINT（或 target=vm）；宿主：设置 ZELT_HOST_DESKTOP=1 并传 "
    "target=host（高风险，需确认）";

std::string desktop_answer(const std::expected<std::string, std::string>& result) {
  return result ? *result : "error: " + result.error();
}

class ComputerTool : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    // The default settings may ask for containers; these tests run on the host.
    config_->task.non_shell_container = config::NonShellContainerMode::Off;
    config_->permissions.app.control = true;  // the screenshot is of the app-control class
  }
  std::string computer(const json& arguments) { return desktop_answer(computer_tool(arguments, context_)); }

  ScopedEnv endpoint_{"ZELT_OSWORLD_ENDPOINT", std::nullopt};
  ScopedEnv host_{"ZELT_HOST_DESKTOP", std::nullopt};
  ScopedEnv dry_run_{"ZELT_HOST_DESKTOP_DRY_RUN", "1"};
};

TEST_F(ComputerTool, TheTargetComesFromTheArgumentThenTheEnvironment) {
  const struct {
    std::optional<std::string> endpoint;
    std::optional<std::string> host_flag;
    json arguments;
    std::string answer_start;
  } cases[] = {
      {std::nullopt, "yes", {{"action", "status"}}, "host"},
      {"  ", " TRUE ", {{"action", "status"}}, "host"},
      {std::nullopt, "2", {{"action", "status"}}, "error: " + std::string(kDesktopNoTarget)},
      {" ", std::nullopt, {{"action", "status"}}, "error: " + std::string(kDesktopNoTarget)},
      // An explicit host target does not test the flag here; the host operation refuses.
      {std::nullopt, std::nullopt, {{"action", "status"}, {"target", "host"}}, "error: " + std::string(kDesktopHostOff)},
      {std::nullopt, std::nullopt, {{"action", "screenshot"}, {"target", " HOST"}},
       "error: " + std::string(kDesktopHostOff)},
      {std::nullopt, std::nullopt, {{"action", "wait"}, {"target", "host"}},
       "error: " + std::string(kDesktopHostOff)},
      {std::nullopt, "1", {{"action", "status"}, {"target", "Mars "}}, "error: computer: 未知 target `mars`（支持 vm / host）"},
      {std::nullopt, "1", {{"target", "host"}}, "error: computer: 缺少 action"},
      {std::nullopt, "1", {{"action", 3}}, "error: computer: 缺少 action"},
      // The virtual machine needs its endpoint even for a report.
      {std::nullopt, "1", {{"action", "status"}, {"target", "vm"}},
       "error: OSWorld computer 未配置：请设置 ZELT_OSWORLD_ENDPOINT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump() + " host=" + c.host_flag.value_or("(unset)"));
    ScopedEnv endpoint("ZELT_OSWORLD_ENDPOINT", c.endpoint);
    ScopedEnv host("ZELT_HOST_DESKTOP", c.host_flag);
    const std::string got = computer(c.arguments);
    EXPECT_TRUE(got.starts_with(c.answer_start)) << got;
  }
}

TEST_F(ComputerTool, TheVirtualMachineIsReachedThroughItsEndpoint) {
  http::testing::ScriptedHttpServer server;
  ScopedEnv endpoint("ZELT_OSWORLD_ENDPOINT", server.url("/"));
  ScopedEnv host("ZELT_HOST_DESKTOP", "1");
  server.push(http::testing::ScriptedResponse::text(200, "Linux"));
  server.push(http::testing::ScriptedResponse::json(200, R"({"width": 2560, "height": 1440})"));
  EXPECT_EQ(computer({{"action", "Status"}, {"target", " VM "}}),
            "OSWorld VM online（platform=Linux, screen=2560x1440, endpoint 已配置）");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].target, "/platform");
  // An action the reader refuses makes no request.
  const std::string refused = computer({{"action", "jump"}});
  EXPECT_TRUE(refused.starts_with("error: ")) << refused;
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ComputerTool, TheContainerPolicyComesFirst) {
  config_->task.non_shell_container = config::NonShellContainerMode::On;
  const std::string refused = computer(json::object());
  EXPECT_TRUE(refused.starts_with("error: task.non_shell_container=on")) << refused;
  EXPECT_NE(refused.find("computer"), std::string::npos);
  // The screenshot's policy is the dispatcher body's, over the installed policy service.
  register_dispatcher_tool_bodies();
  const auto screenshot = call_text("capture_screen", json::object());
  ASSERT_FALSE(screenshot);
  EXPECT_TRUE(screenshot.error().starts_with("task.non_shell_container=on")) << screenshot.error();
}

// A virtual X server with the bodies registered and the desktop host backend on.
class DesktopOnDisplay : public desktop::testing::VirtualDisplay {
 protected:
  void SetUp() override {
    VirtualDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    install_dispatch_services({});
    register_dispatcher_tool_bodies();
    register_builtin_tool_bodies();
    config_->project_root = dir_.path().string();
    config_->task.non_shell_container = config::NonShellContainerMode::Off;
    config_->permissions.app.control = true;
    context_.config = config_;
  }
  void TearDown() override {
    install_dispatch_services({});
    VirtualDisplay::TearDown();
  }
  std::string capture(const json& arguments) { return desktop_answer(capture_screen_tool(arguments)); }

  zelt::testing::ScopedTempDir dir_;
  std::shared_ptr<config::AiConfig> config_ = std::make_shared<config::AiConfig>();
  ToolContext context_;
  ScopedEnv host_{"ZELT_HOST_DESKTOP", "1"};
  ScopedEnv dry_run_{"ZELT_HOST_DESKTOP_DRY_RUN", std::nullopt};
  ScopedEnv endpoint_{"ZELT_OSWORLD_ENDPOINT", std::nullopt};
};

TEST_F(DesktopOnDisplay, CaptureModesAndTheirResultText) {
  make_window(0, 0, 300, 200, 0x00ff00, "Quarterly Report", "Viewer");
  const struct {
    json arguments;
    std::string mode_shown;
    std::string file_label;
  } cases[] = {
      {json::object(), "full", "capture_full"},
      {{{"mode", "FULL"}}, "full", "capture_full"},
      {{{"mode", ""}}, "", "capture_full"},
      {{{"mode", "monitor"}, {"monitor_index", -1}}, "monitor", "capture_monitor"},
      {{{"mode", "Monitor"}}, "monitor", "capture_monitor"},
      {{{"mode", "window"}, {"title_fragment", "  report "}}, "window", "capture_window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const std::string got = capture(c.arguments);
    const std::string head = "__ATTACH_IMAGE__\n" + (std::filesystem::temp_directory_path() / ("zelt_ai_" + c.file_label)).string();
    ASSERT_TRUE(got.starts_with(head)) << got;
    const std::string path = got.substr(17, got.find('\n', 17) - 17);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_NE(got.find("\n桌面截屏（mode=" + c.mode_shown + "）\n坐标说明：本图为桌面像素；"), std::string::npos) << got;
    EXPECT_TRUE(got.ends_with("宿主桌面键鼠用 computer(target=host)，需 ZELT_HOST_DESKTOP=1。"));
    std::filesystem::remove(path);
  }
  EXPECT_EQ(capture({{"mode", "monitor"}, {"monitor_index", 3}}), "error: 显示器索引 3 越界（共 1 个）");
  EXPECT_EQ(capture({{"mode", " window"}}), "error: 未知 mode ` window`（支持 full / monitor / window）");
  EXPECT_EQ(capture({{"mode", "Tiles"}}), "error: 未知 mode `tiles`（支持 full / monitor / window）");

  // Through the dispatcher: the screenshot service is installed, so the tool runs.
  const auto dispatched = dispatch_tool_call("capture_screen", json::object(), context_);
  ASSERT_TRUE(dispatched) << dispatched.error().message;
  EXPECT_TRUE(dispatched->starts_with("__ATTACH_IMAGE__\n"));
  std::filesystem::remove(dispatched->substr(17, dispatched->find('\n', 17) - 17));
}

TEST_F(DesktopOnDisplay, WindowModeWithoutAFragmentListsTwelveWindows) {
  make_window(0, 0, 50, 50, 0x333333, "no application name here", std::nullopt);
  for (int i = 1; i <= 20; ++i)
    make_window(0, 0, 50, 50, 0x333333, "window " + std::to_string(i) + " " + std::string(40, 'w'), "App" + std::to_string(i));
  const std::string got = capture({{"mode", "window"}, {"title_fragment", "  "}});
  const std::string head = "error: mode=window 需要 title_fragment。可选窗口（脱敏）：\n";
  ASSERT_TRUE(got.starts_with(head)) << got;
  const std::string listed = got.substr(head.size());
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 11);
  EXPECT_TRUE(listed.starts_with("App1: window 1 " + std::string(21, 'w') + "…\nApp2: ")) << listed;
  EXPECT_EQ(listed.find("no application"), std::string::npos);
}

TEST_F(DesktopOnDisplay, ComputerOnTheHostTakesAScreenshotWhateverTheCaseOfTheWord) {
  const auto shot = computer_tool({{"action", "SCREENSHOT"}}, context_);
  ASSERT_TRUE(shot) << shot.error();
  EXPECT_TRUE(shot->starts_with("__ATTACH_IMAGE__\n")) << *shot;
}

}  // namespace
}  // namespace zelt::tools::builtin
