#include "agent/panel/app/window_host.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/app/single_instance.hpp"
#include "agent/panel/app/ui_block.hpp"
#include "agent/panel/pages/close_dialog.hpp"
#include "agent/panel/pages/language_menu.hpp"
#include "agent/panel/pages/update_prompts.hpp"
#include "agent/panel/pages/vault/vault_window.hpp"
#include "agent/panel/platform_ui/main_window.hpp"
#include "agent/panel/tray/panel_tray.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/ui_dump.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

void draw_page_nav_bar(PanelApp& app) {
  ui::colored_label(ui::kBrandRed, "Zelt Agent");
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  for (std::size_t i = 0; i < kPageCount; ++i) {
    const std::string text = localized_text(app.is_english, kPageLabelKeys[i]);
    ui::wrap_same_line(ImGui::CalcTextSize(text.c_str()).x + 16);
    const auto page = static_cast<PanelPage>(i);
    if (ui::selectable(text, app.current_page == page, fmt::format("tab_{}", page_name(page)))) app.current_page = page;
  }
  // The right-hand area: the language menu, and the quit button, which always asks.
  const std::string language = localized_text(app.is_english, "common-menu-language");
  ui::wrap_same_line(ImGui::CalcTextSize(language.c_str()).x + 24);
  if (ui::small_button(language, "language_menu")) ImGui::OpenPopup("##language_menu");
  if (ImGui::BeginPopup("##language_menu")) {
    draw_language_menu(app, app.is_english);
    ImGui::EndPopup();
  }
  const std::string quit = localized_text(app.is_english, "agent-Panel-app-quit");
  ui::wrap_same_line(ImGui::CalcTextSize(quit.c_str()).x + 24);
  if (ui::small_button(quit, "quit")) app.close_dialog_open = true;
}

namespace {

// The tray: made on the first frame, then its events turned and its commands taken. Commands
// after a Quit wait for the next frame.
void drive_tray(PanelApp& app, WindowControl& window) {
  if (!app.tray_started) {
    app.tray_started = true;
    if (app.load_tray) app.tray_handle = app.load_tray();
    if (app.tray_handle) app.chat_notice = "系统托盘已就绪（关闭窗口将最小化到托盘）";
  }
  if (!app.tray_handle) return;
  pump_tray_events();
  while (const auto command = app.tray_handle->take_command()) {
    if (*command == TrayCommand::Show) {
      app.hidden_to_tray = false;
      clear_tool_window_style();
      restore_window();
      window.show_and_focus();
      app.chat_notice = "Zelt Agent 已恢复";
    } else if (*command == TrayCommand::Vault) {
      request_vault_window(app);
    } else {
      app.hidden_to_tray = false;
      switch (app.settings.gui_close_mode) {
        case GuiCloseMode::Ask: app.close_dialog_open = true; break;
        case GuiCloseMode::GuiOnly: request_exit(app, window, false, false); break;
        case GuiCloseMode::StopDaemon: request_exit(app, window, true, false); break;
      }
      break;
    }
  }
  (void)find_main_hwnd();
}

// The close button while a tray exists: the window goes to the tray, the process keeps running.
void hide_to_tray(PanelApp& app, WindowControl& window) {
  if (app.closing || app.close_sent || !window.close_requested()) return;
  window.cancel_close();
  window.minimise();
  apply_tool_window_style();
  hide_window_in_place();
  app.hidden_to_tray = true;
  app.chat_notice = "Zelt Agent 已最小化到系统托盘（后台服务继续运行）";
}

}  // namespace

void draw_main_window(PanelApp& app, WindowControl& window) {
  // The chat job's events first, so the page draws what the worker reported; then the tray.
  apply_chat_worker_events(app);
  drive_tray(app, window);
  if (take_quit_request()) handle_quit_command(app, window);
  // The vault window's data and queued requests, before either window is drawn.
  sync_vault_window(app);
  if (app.has_tray())
    hide_to_tray(app, window);
  else
    handle_close_button(app, window);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (ImGui::Begin("##main", nullptr, kFlags)) {
    draw_page_nav_bar(app);
    if (!app.chat_notice.empty()) ui::colored_label(ui::kNotice, app.chat_notice);
    if (!app.font_warning.empty()) ui::colored_label(ui::kNotice, app.font_warning);
    ui::separator();
    if (app.current_page != app.previous_page) {
      app.previous_page = app.current_page;
      if (app.current_page == PanelPage::Chat) app.chat.chat_meta_loaded = false;
      if (app.current_page == PanelPage::Vault) app.vault.vault_reload_requested = true;
    }
    ui_dump().set_page(page_name(app.current_page));
    ImGui::BeginChild("##page");
    draw_page(app);
    ImGui::EndChild();
  }
  ImGui::End();
  // The update prompts come after the main window: a window the toolkit first meets while one of
  // its modal windows is open has nothing to be placed behind (the toolkit stops on that), so the
  // main window must exist before the first frame's prompt, and the close dialog waits while a
  // prompt is open.
  if (app.updates) {
    app.updates->poll_update_state();
    if (draw_update_prompts(app.is_english, *app.updates, app.chat_notice)) handle_update_exit(app, window);
  }
  if (!update_prompt_open()) draw_close_dialog(app, window);
}

void panel_frame(PanelApp& app, WindowControl& window) {
  base::UiBlockWatch& watch = base::process_ui_block_watch();
  const auto started = std::chrono::steady_clock::now();
  draw_main_window(app, window);
  report_slow_frame(watch, std::chrono::steady_clock::now() - started, watch.threshold());
}

}  // namespace zelt::panel
