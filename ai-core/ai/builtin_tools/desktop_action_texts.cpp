#include "ai/builtin_tools/desktop_action_texts.hpp"

#include <fmt/format.h>

namespace zelt::tools::builtin {

std::string quote_mouse_button(MouseButton button) {
  std::string_view name = "left";
  switch (button) {
    case MouseButton::Left: break;
    case MouseButton::Right: name = "right"; break;
    case MouseButton::Middle: name = "middle"; break;
  }
  return fmt::format("'{}'", name);
}

std::string osworld_non_json_error(std::string_view error_message, std::string_view body) {
  return fmt::format("OSWorld run_python 非 JSON: {}; body={}", error_message, body);
}

std::string vscroll_error(std::string_view error_message) { return fmt::format("vscroll 失败: {}", error_message); }

}  // namespace zelt::tools::builtin
