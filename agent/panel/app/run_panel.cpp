#include "agent/panel/app/run_panel.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <string>

#include <fmt/format.h>

#include "agent/core/program_version.hpp"
#include "agent/core/serve_control.hpp"
#include "agent/core/usage_heartbeat.hpp"
#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/app/panel_icon.hpp"
#include "agent/panel/app/panel_style.hpp"
#include "agent/panel/app/shortcut_repair.hpp"
#include "agent/panel/app/single_instance.hpp"
#include "agent/panel/app/startup_hooks.hpp"
#include "agent/panel/app/ui_block.hpp"
#include "agent/panel/app/vault_window_host.hpp"
#include "agent/panel/app/window_host.hpp"
#include "agent/panel/pages/vault/vault_window.hpp"
#include "agent/panel/platform_ui/main_window.hpp"
#include "agent/panel/tray/panel_tray.hpp"
#include "agent/panel/ui/ui_dump.hpp"
#include "base/image/image.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::panel {

namespace {

constexpr const char* kWindowTitle = "Zelt Agent";

class GlfwWindowControl final : public WindowControl {
 public:
  explicit GlfwWindowControl(GLFWwindow* window) : window_(window) {}
  bool close_requested() override { return glfwWindowShouldClose(window_) != 0; }
  void cancel_close() override { glfwSetWindowShouldClose(window_, GLFW_FALSE); }
  void close() override {
    closed_ = true;
    glfwSetWindowShouldClose(window_, GLFW_TRUE);
  }
  void minimise() override { glfwIconifyWindow(window_); }
  void show_and_focus() override {
    glfwShowWindow(window_);
    glfwRestoreWindow(window_);
    glfwFocusWindow(window_);
  }
  bool closed() const { return closed_; }

 private:
  GLFWwindow* window_;
  bool closed_ = false;
};

std::string glfw_error_text() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? description : "GLFW failed";
}

// The GUI loop: the window, the toolkit, the application object, one frame at a time until the
// window is closed by the panel's own close command.
Result<void> run_gui_loop(const base::image::Image& icon) {
  if (glfwInit() != GLFW_TRUE) return std::unexpected(Error(glfw_error_text()));
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow* window = glfwCreateWindow(1024, 720, kWindowTitle, nullptr, nullptr);
  if (window == nullptr) {
    const std::string error = glfw_error_text();
    glfwTerminate();
    return std::unexpected(Error(error));
  }
  glfwSetWindowSizeLimits(window, 640, 480, GLFW_DONT_CARE, GLFW_DONT_CARE);
  set_main_hwnd(window);
  GLFWimage image{static_cast<int>(icon.width), static_cast<int>(icon.height),
                  const_cast<unsigned char*>(icon.rgba.data())};
  glfwSetWindowIcon(window, 1, &image);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // The toolkit's window and widget memory lives in the data directory, saved every 30 s.
  (void)base::ensure_data_dir();
  const std::string ini = base::data_path("imgui.ini").string();
  io.IniFilename = ini.c_str();
  io.IniSavingRate = 30.0f;

  apply_panel_theme();
  std::string font_warning = load_cjk_fonts(cjk_font_candidates()).value_or("");
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");

  PanelApp app = create_panel_app(std::move(font_warning));
  app.load_tray = [] {
    return load_tray_icon({"Zelt Agent", "显示 Zelt Agent", "🔑 保险箱", "退出"}, panel_icon_png());
  };
  GlfwWindowControl control(window);
  const auto dump_target = ui_dump_target();
  std::optional<VaultWindowHost> vault_window(std::in_place, window);
  // Besides the tray's vault item, ZELT_PANEL_VAULT_WINDOW=1 opens the vault window at start-up
  // (for desktops without a tray).
  if (const char* flag = std::getenv("ZELT_PANEL_VAULT_WINDOW"); flag != nullptr && std::string_view(flag) == "1")
    request_vault_window(app);
  while (!control.closed()) {
    // Wakes at least every 50 ms, so the control port's quit is seen while nothing else happens.
    glfwWaitEventsTimeout(0.05);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ui_dump().begin_frame();
    int x = 0, y = 0;
    glfwGetWindowPos(window, &x, &y);
    ui_dump().set_window_position(x, y);
    panel_frame(app, control);
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.07f, 0.07f, 0.07f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    ui_dump().end_frame(dump_target);
    // The vault window's own frame, then what its close button and pin ask of the host.
    vault_window->frame(app);
    finish_vault_window_frame(app);
  }
  vault_window.reset();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return {};
}

}  // namespace

int run_panel() {
  if (!claim_single_instance()) return 0;
  ::setenv("ZELT_AGENT_CLIENT", "zelt-agent-panel", 1);
  (void)log::init_log_files();
  core::spawn_usage_heartbeat(2, std::string(core::kProgramVersion));
  repair_shortcuts(core::kProgramVersion);
  // The GUI loop runs on this thread: blocking steps on it are timed, and reports go to the panel's sink.
  base::mark_ui_thread();
  base::set_ui_block_sink(report_ui_block);

  {
    const PanelSettings settings = load_panel_settings();
    const std::string bind = settings_bind_address(settings);
    auto running = core::ensure_serve_running(bind, settings.agent_use_tls);
    if (running)
      std::fputs(fmt::format("zelt-agent serve 已就绪: {}://{}/admin\n", settings.agent_use_tls ? "https" : "http", bind)
                     .c_str(),
                 stderr);
    else
      std::fputs(fmt::format("zelt-agent: 无法启动后台服务 — {}\n", running.error().message).c_str(), stderr);
  }

  auto icon = base::image::decode_image(panel_icon_png());
  if (!icon) {
    std::fputs("加载 Zelt Agent 图标失败\n", stderr);
    return 1;
  }
  if (auto ran = run_gui_loop(*icon); !ran) {
    std::fputs(fmt::format("Error: {}\n", ran.error().message).c_str(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace zelt::panel
