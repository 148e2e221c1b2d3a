#include "agent/panel/app/vault_window_host.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/app/panel_style.hpp"
#include "agent/panel/pages/vault/vault_window.hpp"
#include "agent/panel/ui/panel_text.hpp"

namespace zelt::panel {

namespace {

// Makes the vault window's context current for the length of a callback, then the one before.
class ContextSwitch {
 public:
  explicit ContextSwitch(GLFWwindow* window)
      : previous_(ImGui::GetCurrentContext()),
        context_(static_cast<ImGuiContext*>(glfwGetWindowUserPointer(window))) {
    ImGui::SetCurrentContext(context_);
  }
  ~ContextSwitch() { ImGui::SetCurrentContext(previous_); }

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_;
};

std::optional<std::pair<int, int>> primary_monitor_size() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  if (mode == nullptr) return std::nullopt;
  return std::make_pair(mode->width, mode->height);
}

}  // namespace

struct VaultWindowHost::Window {
  GLFWwindow* glfw = nullptr;
  ImGuiContext* context = nullptr;
  bool pinned = false;
};

namespace {

// Ends the window's toolkit context and the window; the main window's context is current after.
void destroy_window(VaultWindowHost::Window& window, GLFWwindow* main_window) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  glfwMakeContextCurrent(window.glfw);
  ImGui::SetCurrentContext(window.context);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(window.context);
  glfwDestroyWindow(window.glfw);
  ImGui::SetCurrentContext(previous);
  glfwMakeContextCurrent(main_window);
}

}  // namespace

VaultWindowHost::VaultWindowHost(GLFWwindow* main_window) : main_(main_window) {}

VaultWindowHost::~VaultWindowHost() {
  if (window_) destroy_window(*window_, main_);
}

void VaultWindowHost::frame(PanelApp& app) {
  bool open = false;
  bool pinned = false;
  {
    std::lock_guard lock(app.vault.window->mu);
    open = app.vault.window->state.window_open;
    pinned = app.vault.window->state.window_pinned;
  }
  ImGuiContext* main_context = ImGui::GetCurrentContext();
  if (!open) {
    if (window_) destroy_window(*window_, main_);
    window_.reset();
    return;
  }

  if (!window_) {
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, pinned ? GLFW_TRUE : GLFW_FALSE);
    const std::string title = localized_text(app.is_english, "agent-Vault-window-vault");
    GLFWwindow* glfw = glfwCreateWindow(kVaultWindowWidth, kVaultWindowHeight, title.c_str(), nullptr, nullptr);
    glfwDefaultWindowHints();
    if (glfw == nullptr) {
      // No second window on this display: the request ends as a close would.
      std::lock_guard lock(app.vault.window->mu);
      app.vault.window->state.window_close_requested = true;
      return;
    }
    glfwSetWindowSizeLimits(glfw, kVaultWindowMinWidth, kVaultWindowMinHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
    const auto [x, y] = vault_window_position(primary_monitor_size());
    glfwSetWindowPos(glfw, x, y);
    window_ = std::make_unique<Window>(Window{glfw, ImGui::CreateContext(), pinned});
    glfwSetWindowUserPointer(glfw, window_->context);
    glfwMakeContextCurrent(glfw);
    glfwSwapInterval(0);
    ImGui::SetCurrentContext(window_->context);
    ImGui::GetIO().IniFilename = nullptr;
    apply_panel_theme();
    (void)load_cjk_fonts(cjk_font_candidates());
    // The toolkit's own callbacks would feed whichever context is current when events are polled
    // (the main window's); these make the vault window's current first.
    ImGui_ImplGlfw_InitForOpenGL(glfw, false);
    glfwSetMouseButtonCallback(glfw, [](GLFWwindow* w, int button, int action, int mods) {
      ContextSwitch in(w);
      ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
    });
    glfwSetScrollCallback(glfw, [](GLFWwindow* w, double x, double y) {
      ContextSwitch in(w);
      ImGui_ImplGlfw_ScrollCallback(w, x, y);
    });
    glfwSetKeyCallback(glfw, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
      ContextSwitch in(w);
      ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
    });
    glfwSetCharCallback(glfw, [](GLFWwindow* w, unsigned int c) {
      ContextSwitch in(w);
      ImGui_ImplGlfw_CharCallback(w, c);
    });
    glfwSetWindowFocusCallback(glfw, [](GLFWwindow* w, int focused) {
      ContextSwitch in(w);
      ImGui_ImplGlfw_WindowFocusCallback(w, focused);
    });
    glfwSetCursorEnterCallback(glfw, [](GLFWwindow* w, int entered) {
      ContextSwitch in(w);
      ImGui_ImplGlfw_CursorEnterCallback(w, entered);
    });
    ImGui_ImplOpenGL3_Init("#version 330 core");
    glfwShowWindow(glfw);
  } else {
    glfwMakeContextCurrent(window_->glfw);
    ImGui::SetCurrentContext(window_->context);
  }

  if (pinned != window_->pinned) {
    glfwSetWindowAttrib(window_->glfw, GLFW_FLOATING, pinned ? GLFW_TRUE : GLFW_FALSE);
    window_->pinned = pinned;
  }

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
  {
    // Held for the whole body: the main window never sees the state half-changed.
    std::lock_guard lock(app.vault.window->mu);
    VaultWindowState& state = app.vault.window->state;
    if (glfwWindowShouldClose(window_->glfw)) {
      glfwSetWindowShouldClose(window_->glfw, GLFW_FALSE);
      state.window_close_requested = true;
    }
    if (ImGui::Begin("##vault_window", nullptr, kFlags)) draw_vault_window_body(app.is_english, state);
    ImGui::End();
  }
  ImGui::Render();
  int width = 0, height = 0;
  glfwGetFramebufferSize(window_->glfw, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0.07f, 0.07f, 0.07f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window_->glfw);

  ImGui::SetCurrentContext(main_context);
  glfwMakeContextCurrent(main_);
}

}  // namespace zelt::panel
