#include "agent/panel/pages/close_dialog.hpp"

#include <imgui.h>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

void draw_close_dialog(PanelApp& app, WindowControl& window) {
  if (!app.close_dialog_open) return;
  const bool en = app.is_english;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  const std::string title = localized_text(en, "agent-Window-host-close-zelt-agent") + "##close_dialog";
  bool open = true;
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
    ui::label(localized_text(en, "agent-Window-host-after-closing-the-window-zelt-agent-serve-will"));
    ui::vertical_space(8);
    if (ui::button(localized_text(en, "agent-Window-host-close-window-only"), "close_window_only"))
      request_exit(app, window, false, app.close_remember);
    ui::same_line();
    if (ui::button(localized_text(en, "agent-Window-host-close-and-stop-serve"), "close_and_stop"))
      request_exit(app, window, true, app.close_remember);
    ui::same_line();
    if (ui::button(localized_text(en, "agent-Vault-render-cancel"), "close_cancel")) app.close_dialog_open = false;
    ui::checkbox(localized_text(en, "agent-Window-host-remember-this-choice"), app.close_remember, "close_remember");
    if (!app.close_error.empty()) ui::colored_label(ui::kDialogError, app.close_error);
    ui::hint(localized_text(en, "agent-Window-host-tip-the-window-close-button-minimizes-to-tray-use"));
  }
  ImGui::End();
  // The dialog's own title-bar close is a cancel.
  if (!open) app.close_dialog_open = false;
}

}  // namespace zelt::panel
