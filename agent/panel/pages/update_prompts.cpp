#include "agent/panel/pages/update_prompts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "agent/core/update/update_controller.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/ui_dump.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

namespace {

// The prompts' window ids; the title before "###" may change (it names the version).
constexpr std::string_view kOffer = "update_offer", kProgress = "update_progress", kReady = "update_ready",
                           kFailure = "update_failure";
constexpr std::array<std::string_view, 4> kPrompts = {kOffer, kProgress, kReady, kFailure};

std::string window_name(std::string_view title, std::string_view id) { return fmt::format("{}###{}", title, id); }

// A prompt the controller left without an answer in the window (its state moved on) would stay on
// the toolkit's popup stack and, being modal, keep every other window from the mouse: closed here.
// The level of the prompt `id` on the toolkit's popup stack, or -1.
int prompt_level(std::string_view id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID popup = ImGui::GetID(window_name("", id).c_str());
  for (int i = 0; i < g.OpenPopupStack.Size; ++i)
    if (g.OpenPopupStack[i].PopupId == popup) return i;
  return -1;
}

void close_other_prompts(std::string_view shown) {
  for (std::string_view id : kPrompts)
    if (id != shown)
      if (const int level = prompt_level(id); level >= 0) ImGui::ClosePopupToLevel(level, false);
}

// Opens the prompt `id` when it is not open yet and begins it, centred on the main window, neither
// collapsible nor resizable; `open` null means no close button in the title bar. The close button
// goes into the widget dump as "{id}_close".
bool begin_prompt(std::string_view title, std::string_view id, bool* open) {
  close_other_prompts(id);
  const std::string name = window_name(title, id);
  if (!ImGui::IsPopupOpen(name.c_str())) ImGui::OpenPopup(name.c_str());
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (!ImGui::BeginPopupModal(name.c_str(), open, kFlags)) return false;
  // A window that sizes itself is hidden in its first frame and may grow for a few more; the dump
  // calls it "settled" once a shown frame has the size of the frame before, so a test of the
  // running program clicks its buttons where they stay.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->Pos, size = window->Size;
  static ImVec2 last_size;
  const bool settled = !window->Hidden && !window->Appearing && size.x == last_size.x && size.y == last_size.y;
  last_size = size;
  ui_dump().record({"window", std::string(title), std::string(id), DumpRect{at.x, at.y, size.x, size.y},
                    settled ? "settled" : "", {}});
  if (open != nullptr) {
    // Where the toolkit puts the title bar's close button: a font-sized square at its right end.
    const ImRect bar = ImGui::GetCurrentWindow()->TitleBarRect();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::GetFontSize();
    ui_dump().record({"button", "×", fmt::format("{}_close", id),
                      DumpRect{bar.Max.x - style.FramePadding.x - button, bar.Min.y, button + style.FramePadding.x * 2,
                               button + style.FramePadding.y * 2},
                      {}, {}});
  }
  return true;
}

void end_prompt(bool answered) {
  if (answered) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void spinner() {
  const float radius = ImGui::GetFontSize() * 0.5f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(radius * 2, radius * 2));
  const ImVec2 centre(at.x + radius, at.y + radius);
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PathArcTo(centre, radius - 2, start, start + 4.5f, 24);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
}

void draw_update_offer_body(bool en, const core::UpdateManifest& m) {
  ui::label(localized_text(en, "zelt-agent-panel-update-confirm"));
  if (!m.release_notes.empty()) {
    ui::vertical_space(6);
    // The notes' area keeps the prompt a readable width whatever the first line's length.
    ImGui::Dummy(ImVec2(380, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ui::scrolling_text("update_notes", m.release_notes, 120);
    ImGui::PopStyleColor();
  }
  ui::vertical_space(8);
}

std::string progress_text(const core::UpdateController& updates, const core::BusyState& busy) {
  if (!busy.status.empty()) return busy.status;
  const auto& progress = updates.download_progress();
  if (!progress || progress->downloaded_bytes.load() == 0) return {};
  const std::uint64_t done = progress->downloaded_bytes.load(), total = progress->total_bytes.load();
  if (total == 0) return fmt::format("{} KB", done / 1024);
  return fmt::format("{} / {} KB ({}%)", done / 1024, total / 1024, done * 100 / total);
}

}  // namespace

bool update_prompt_open() {
  for (std::string_view id : kPrompts)
    if (prompt_level(id) >= 0) return true;
  return false;
}

bool draw_update_prompts(bool en, core::UpdateController& updates, std::string& status_line) {
  if (!updates.prompt_visible()) {
    close_other_prompts({});
    return false;
  }
  const core::UpdateState& state = updates.state();

  if (const auto* available = std::get_if<core::AvailableState>(&state)) {
    const core::UpdateManifest m = available->manifest;
    bool open = true, download = false, later = false;
    if (begin_prompt(localized_text_args(en, "zelt-agent-panel-new-version", {{"version", m.version}}), kOffer, &open)) {
      draw_update_offer_body(en, m);
      download = ui::button(localized_text(en, "zelt-agent-panel-download"), "update_download");
      ui::same_line();
      later = ui::button(localized_text(en, "zelt-agent-panel-later"), "update_later");
      end_prompt(download || later);
    }
    if (download)
      updates.start_update_download(m);
    else if (later || !open)
      updates.dismiss_update(m);
    return false;
  }

  if (const auto* busy = std::get_if<core::BusyState>(&state)) {
    if (begin_prompt(localized_text(en, "zelt-agent-panel-downloading-title"), kProgress, nullptr)) {
      ui::label(localized_text_args(en, "zelt-agent-panel-version", {{"version", busy->manifest.version}}));
      const std::string progress = progress_text(updates, *busy);
      ui::label(progress.empty() ? "请稍候…" : progress);
      spinner();
      end_prompt(false);
    }
    return false;
  }

  if (const auto* ready = std::get_if<core::ReadyState>(&state)) {
    const core::UpdateManifest m = ready->ready.manifest;
    bool open = true, install = false, later = false;
    if (begin_prompt(fmt::format("准备安装 {}", m.version), kReady, &open)) {
      ui::label(localized_text(en, "zelt-agent-panel-update-ready"));
      install = ui::button(localized_text(en, "zelt-agent-panel-install-restart"), "update_install");
      ui::same_line();
      later = ui::button(localized_text(en, "zelt-agent-panel-later"), "update_later");
      end_prompt(install || later);
    }
    if (install) {
      auto applied = updates.apply_staged_update();
      status_line = applied ? *applied : applied.error().message;
      return applied.has_value();
    }
    if (later || !open) updates.dismiss_update(m);
    return false;
  }

  if (const auto* failed = std::get_if<core::FailedState>(&state)) {
    bool open = true, close = false;
    if (begin_prompt(localized_text(en, "zelt-agent-panel-update-failed-title"), kFailure, &open)) {
      ui::label(failed->message);
      close = ui::button(localized_text(en, "zelt-agent-panel-close"), "update_close");
      end_prompt(close);
    }
    if (close || !open) updates.close_update_failure();
    return false;
  }

  close_other_prompts({});
  return false;
}

}  // namespace zelt::panel
