// The fixed wording of the desktop control: how a mouse button is written into the Python code
// sent to the OSWorld endpoint (the remote desktop the computer tool acts through), and the
// failure texts of a non-JSON run_python answer and of a failed vertical scroll on the host.
#pragma once

#include <string>
#include <string_view>

namespace zelt::tools::builtin {

enum class MouseButton { Left, Right, Middle };

// "'left'", "'right'" or "'middle'", for code such as "pyautogui.click(button={}, clicks={}{})".
std::string quote_mouse_button(MouseButton button);

// "OSWorld run_python 非 JSON: {}; body={}" with the reading error's message and the body.
std::string osworld_non_json_error(std::string_view error_message, std::string_view body);

// "vscroll 失败: {}" with the input synthesis error's message.
std::string vscroll_error(std::string_view error_message);

}  // namespace zelt::tools::builtin
