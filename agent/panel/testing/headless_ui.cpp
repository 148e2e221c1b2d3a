#include "agent/panel/testing/headless_ui.hpp"

#include <imgui.h>

#include "agent/panel/app/panel_style.hpp"

namespace zelt::panel::testing {

namespace {

void run_frame(const HeadlessUi::Draw& draw, bool bare) {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ui_dump().begin_frame();
  if (bare) {
    draw();
  } else {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##headless", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
  }
  ImGui::Render();
  ui_dump().end_frame(std::nullopt);
}

std::string& memory_clipboard() {
  static std::string text;
  return text;
}

ImVec2 centre(const DumpItem& item) { return ImVec2(item.rect.x + item.rect.w / 2, item.rect.y + item.rect.h / 2); }

}  // namespace

HeadlessUi::HeadlessUi() {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  // Tall enough that a long page (the Connect page) is drawn whole: a click cannot scroll.
  io.DisplaySize = ImVec2(1024, 2400);
  // Each named key is its own index in the key-down table.
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  io.SetClipboardTextFn = [](void*, const char* text) { memory_clipboard() = text; };
  io.GetClipboardTextFn = [](void*) { return memory_clipboard().c_str(); };
  apply_panel_theme();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
  // A first frame settles the toolkit's own first-frame state.
  run_frame([] {}, false);
}

HeadlessUi::~HeadlessUi() { ImGui::DestroyContext(); }

void HeadlessUi::frame(const Draw& draw, bool bare) { run_frame(draw, bare); }

void HeadlessUi::set_display_size(float width, float height) { ImGui::GetIO().DisplaySize = ImVec2(width, height); }

void HeadlessUi::set_clipboard(std::string text) { memory_clipboard() = std::move(text); }
std::string HeadlessUi::clipboard() { return memory_clipboard(); }

namespace {

bool press(int button, std::string_view id_or_label, const HeadlessUi::Draw& draw, bool bare, bool leave) {
  const DumpItem* item = ui_dump().find(id_or_label);
  if (item == nullptr) return false;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = centre(*item);
  run_frame(draw, bare);
  io.MouseDown[button] = true;
  run_frame(draw, bare);
  io.MouseDown[button] = false;
  run_frame(draw, bare);
  if (!leave) return true;
  io.MousePos = ImVec2(-1, -1);
  run_frame(draw, bare);
  return true;
}

}  // namespace

bool HeadlessUi::right_click(std::string_view id_or_label, const Draw& draw, bool bare) {
  // The pointer stays, so the menu that opened at it stays open.
  return press(1, id_or_label, draw, bare, false);
}

bool HeadlessUi::click(std::string_view id_or_label, const Draw& draw, bool bare) {
  // The mouse leaves afterwards, so no later frame sees a hover it did not ask for.
  return press(0, id_or_label, draw, bare, true);
}

bool HeadlessUi::type_into(std::string_view id, std::string_view text, const Draw& draw, bool bare, bool finish) {
  if (!click(id, draw, bare)) return false;
  ImGuiIO& io = ImGui::GetIO();
  // Select all (Ctrl+A), then the characters replace the selection.
  io.KeyCtrl = true;
  io.KeysDown[io.KeyMap[ImGuiKey_A]] = true;
  run_frame(draw, bare);
  io.KeysDown[io.KeyMap[ImGuiKey_A]] = false;
  io.KeyCtrl = false;
  run_frame(draw, bare);
  io.AddInputCharactersUTF8(std::string(text).c_str());
  run_frame(draw, bare);
  if (!finish) return true;
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
  run_frame(draw, bare);
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
  run_frame(draw, bare);
  return true;
}

void HeadlessUi::press_enter(const Draw& draw, bool shift, bool bare) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = shift;
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
  run_frame(draw, bare);
  io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
  io.KeyShift = false;
  run_frame(draw, bare);
}

}  // namespace zelt::panel::testing
