#include "ai/desktop/desktop_action.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/debug_text.hpp"
#include "base/overloaded.hpp"
#include "base/text_case.hpp"

namespace zelt::desktop {

const std::array<std::string_view, 193> official_key_names = {
    "\t", "\n", "\r", " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1",
    "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?", "@", "[", "\\", "]", "^", "_", "`", "a",
    "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "{", "|", "}", "~",
    "accept", "add", "alt", "altleft", "altright", "apps", "backspace", "browserback", "browserfavorites",
    "browserforward", "browserhome", "browserrefresh", "browsersearch", "browserstop", "capslock", "clear",
    "convert", "ctrl", "ctrlleft", "ctrlright", "decimal", "del", "delete", "divide", "down", "end", "enter",
    "esc", "escape", "execute", "f1", "f10", "f11", "f12", "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f2",
    "f20", "f21", "f22", "f23", "f24", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "final", "fn", "hanguel",
    "hangul", "hanja", "help", "home", "insert", "junja", "kana", "kanji", "launchapp1", "launchapp2",
    "launchmail", "launchmediaselect", "left", "modechange", "multiply", "nexttrack", "nonconvert", "num0",
    "num1", "num2", "num3", "num4", "num5", "num6", "num7", "num8", "num9", "numlock", "pagedown", "pageup",
    "pause", "pgdn", "pgup", "playpause", "prevtrack", "print", "printscreen", "prntscrn", "prtsc", "prtscr",
    "return", "right", "scrolllock", "select", "separator", "shift", "shiftleft", "shiftright", "sleep", "stop",
    "subtract", "tab", "up", "volumedown", "volumemute", "volumeup", "win", "winleft", "winright", "yen",
    "command", "option", "optionleft", "optionright",
};

bool is_official_key_name(std::string_view key) {
  return std::find(official_key_names.begin(), official_key_names.end(), key) != official_key_names.end();
}

std::string coordinate_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, r.ptr);
}

Result<OsworldAction> osworld_action_from_value(const nlohmann::json& value) {
  return record::from_json<OsworldAction>(value);
}

namespace {

struct ActionWord {
  std::string_view word;
  std::string_view tag;
};
constexpr ActionWord kActionWords[] = {
    {"move_to", "MOVE_TO"},   {"click", "CLICK"},       {"mouse_down", "MOUSE_DOWN"},
    {"mouse_up", "MOUSE_UP"}, {"right_click", "RIGHT_CLICK"}, {"double_click", "DOUBLE_CLICK"},
    {"drag_to", "DRAG_TO"},   {"scroll", "SCROLL"},     {"typing", "TYPING"},
    {"type", "TYPING"},       {"press", "PRESS"},       {"key_down", "KEY_DOWN"},
    {"key_up", "KEY_UP"},     {"hotkey", "HOTKEY"},     {"wait", "WAIT"},
};

Error action_error(std::string text) { return Error(std::move(text)); }

Result<void> check_range(std::string_view label, char axis, double value, std::uint32_t bound) {
  if (std::isfinite(value) && value >= 0 && value <= static_cast<double>(bound)) return {};
  return std::unexpected(action_error(fmt::format("{}: {}={} 超出官方范围 0..={}", label, axis, coordinate_text(value), bound)));
}

Result<void> check_point(std::string_view label, double x, double y) {
  if (auto r = check_range(label, 'x', x, kCanonicalWidth); !r) return r;
  return check_range(label, 'y', y, kCanonicalHeight);
}

Result<void> check_key(std::string_view label, std::string_view key) {
  if (is_official_key_name(key)) return {};
  return std::unexpected(action_error(fmt::format("{}: 未知的官方键名 {}", label, base::debug_quoted(key))));
}

double scale(double value, std::uint32_t canonical, std::uint32_t real) {
  const double scaled = (value / static_cast<double>(canonical)) * static_cast<double>(real);
  return std::min(static_cast<double>(real) - 1, std::max(0.0, scaled));
}

std::optional<double> scale(std::optional<double> value, std::uint32_t canonical, std::uint32_t real) {
  if (!value) return std::nullopt;
  return scale(*value, canonical, real);
}

}  // namespace

Result<OsworldAction> parse_computer_action(const nlohmann::json& arguments) {
  if (!arguments.is_object()) return std::unexpected(action_error("computer: 缺少 action"));
  const auto it = arguments.find("action");
  if (it == arguments.end() || !it->is_string()) return std::unexpected(action_error("computer: 缺少 action"));
  const std::string& given = it->get_ref<const std::string&>();
  const std::string lowered = base::ascii_lower(given);
  if (lowered == "fail" || lowered == "done") {
    return std::unexpected(action_error(fmt::format("computer: `{}` 是控制信号；请直接结束回合，不要作为桌面动作调用", given)));
  }
  if (lowered == "status" || lowered == "screenshot") {
    return std::unexpected(action_error(fmt::format("computer: `{}` 是工具动作，不是 OSWorld 桌面动作", given)));
  }
  const auto word = std::find_if(std::begin(kActionWords), std::end(kActionWords),
                                 [&](const ActionWord& w) { return w.word == lowered; });
  if (word == std::end(kActionWords)) return std::unexpected(action_error(fmt::format("computer: 未知 action `{}`", lowered)));
  nlohmann::json object = arguments;
  object.erase("action");
  object["action_type"] = word->tag;
  auto action = osworld_action_from_value(object);
  if (!action) {
    return std::unexpected(action_error(fmt::format("computer: 动作参数无效（{}）: {}", word->tag, action.error().message)));
  }
  return action;
}

Result<void> check_click_point(std::string_view label, std::optional<double> x, std::optional<double> y) {
  if (!x && !y) return {};
  if (!x || !y) {
    return std::unexpected(action_error(fmt::format("{}: x 与 y 必须同时提供或同时省略（省略=当前光标位置）", label)));
  }
  return check_point(label, *x, *y);
}

Result<void> validate_osworld_action(const OsworldAction& action) {
  namespace o = osworld;
  const std::string_view label = action_label(action);
  return std::visit(
      base::Overloaded{
          [&](const o::MoveTo& a) { return check_point(label, a.x, a.y); },
          [&](const o::DragTo& a) { return check_point(label, a.x, a.y); },
          [&](const o::Click& a) -> Result<void> {
            if (auto r = check_click_point(label, a.x, a.y); !r) return r;
            if (a.num_clicks < 1 || a.num_clicks > 3) {
              return std::unexpected(action_error(fmt::format("CLICK: num_clicks={} 超出官方范围 1..=3", a.num_clicks)));
            }
            return {};
          },
          [&](const o::RightClick& a) { return check_click_point(label, a.x, a.y); },
          [&](const o::DoubleClick& a) { return check_click_point(label, a.x, a.y); },
          [&](const o::Press& a) { return check_key(label, a.key); },
          [&](const o::KeyDown& a) { return check_key(label, a.key); },
          [&](const o::KeyUp& a) { return check_key(label, a.key); },
          [&](const o::Hotkey& a) -> Result<void> {
            if (a.keys.empty()) return std::unexpected(action_error("HOTKEY: keys 不能为空"));
            for (const std::string& key : a.keys) {
              if (auto r = check_key(label, key); !r) return r;
            }
            return {};
          },
          [&](const o::Unknown&) -> Result<void> { return std::unexpected(action_error("未知的 OSWorld action_type")); },
          [&](const auto&) -> Result<void> { return {}; },
      },
      static_cast<const OsworldAction::variant&>(action));
}

Result<void> check_executable(const OsworldAction& action) {
  if (auto valid = validate_osworld_action(action); !valid) return valid;
  if (std::holds_alternative<osworld::Fail>(action) || std::holds_alternative<osworld::Done>(action)) {
    return std::unexpected(action_error(fmt::format("{} 是控制信号，不是可执行的桌面动作", action_label(action))));
  }
  return {};
}

std::string mapping_note(std::uint32_t width, std::uint32_t height, std::string_view screen_name) {
  if (width == kCanonicalWidth && height == kCanonicalHeight) return "screen 1920x1080";
  return fmt::format("输入坐标已从 1920x1080 映射到{} {}x{}", screen_name, width, height);
}

OsworldAction map_action_to_screen(const OsworldAction& action, std::uint32_t width, std::uint32_t height) {
  namespace o = osworld;
  if (width == 0 || height == 0) return action;
  return std::visit(
      base::Overloaded{
          [&](const o::MoveTo& a) -> OsworldAction {
            return o::MoveTo{scale(a.x, kCanonicalWidth, width), scale(a.y, kCanonicalHeight, height)};
          },
          [&](const o::DragTo& a) -> OsworldAction {
            return o::DragTo{scale(a.x, kCanonicalWidth, width), scale(a.y, kCanonicalHeight, height)};
          },
          [&](const o::Click& a) -> OsworldAction {
            return o::Click{a.button, scale(a.x, kCanonicalWidth, width), scale(a.y, kCanonicalHeight, height),
                            a.num_clicks};
          },
          [&](const o::RightClick& a) -> OsworldAction {
            return o::RightClick{scale(a.x, kCanonicalWidth, width), scale(a.y, kCanonicalHeight, height)};
          },
          [&](const o::DoubleClick& a) -> OsworldAction {
            return o::DoubleClick{scale(a.x, kCanonicalWidth, width), scale(a.y, kCanonicalHeight, height)};
          },
          [&](const auto&) -> OsworldAction { return action; },
      },
      static_cast<const OsworldAction::variant&>(action));
}

std::string_view action_label(const OsworldAction& action) {
  return record::variants_of<OsworldAction>.words[action.index()];
}

}  // namespace zelt::desktop
