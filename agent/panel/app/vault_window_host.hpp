// The vault window as a native window of its own. The toolkit here (Dear ImGui 1.86) has no
// multiple viewports, so the window is a second GLFW window with a toolkit context of its own,
// drawn in the main loop's frame right after the main window: created when the vault window's
// state says open, destroyed when it says closed, kept above other windows while pinned. Its input
// reaches its own context only: its callbacks make that context current around the toolkit's
// handlers. GUI thread only, between frames of the main window.
#pragma once

#include <memory>

struct GLFWwindow;

namespace zelt::panel {

struct PanelApp;

class VaultWindowHost {
 public:
  // `main_window` is the panel's window, whose GL context is current again after every call.
  explicit VaultWindowHost(GLFWwindow* main_window);
  ~VaultWindowHost();
  VaultWindowHost(const VaultWindowHost&) = delete;
  VaultWindowHost& operator=(const VaultWindowHost&) = delete;

  // One frame: opens, draws (the body under the state's lock) or closes the window as the state
  // says; a press of its close button becomes the state's close request.
  void frame(PanelApp& app);

  struct Window;

 private:
  GLFWwindow* main_;
  std::unique_ptr<Window> window_;
};

}  // namespace zelt::panel
