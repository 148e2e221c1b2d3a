#include "ai/desktop/host_desktop.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ai/desktop/screen_capture.hpp"
#include "ai/desktop/screenshot_store.hpp"
#include "base/debug_text.hpp"
#include "base/file_bytes.hpp"
#include "base/image/image.hpp"
#include "base/overloaded.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::desktop {
namespace {

using platform::DesktopInput;
using platform::MouseButton;
using platform::NamedKey;

constexpr std::int32_t kMaxHostSide = 16384;


// Refused unless the user turned the host backend on.
Result<void> require_enabled() {
  if (env_flag(kHostDesktopVar)) return {};
  return fail(fmt::format("宿主桌面键鼠未开启：请设置 {}=1（高风险；macOS 还需辅助功能权限）", kHostDesktopVar));
}

Result<DesktopInput> open_input() {
  auto input = DesktopInput::open();
  if (!input) {
    return fail(fmt::format(
        "宿主输入后端初始化失败: {}（macOS：系统设置 → 隐私与安全性 → 辅助功能，勾选本应用后重启）",
        input.error().message));
  }
  return input;
}

std::int32_t pixel(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

MouseButton host_button(OsworldButton button) {
  switch (button) {
    case OsworldButton::Left: return MouseButton::Left;
    case OsworldButton::Right: return MouseButton::Right;
    case OsworldButton::Middle: return MouseButton::Middle;
  }
  return MouseButton::Left;
}

Result<void> with_text(Result<void> r, std::string_view prefix) {
  if (r) return r;
  return fail(fmt::format("{}: {}", prefix, r.error().message));
}

Result<void> optional_move(DesktopInput& input, const std::optional<double>& x, const std::optional<double>& y) {
  if (!x || !y) return {};
  return host_move_to(input, *x, *y);
}

Result<void> clicks(DesktopInput& input, MouseButton button, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (auto r = with_text(input.click(button), "mouse click 失败"); !r) return r;
  }
  return {};
}

Result<void> key_step(DesktopInput& input, std::string_view name, int mode) {
  auto key = host_key_for_name(name);
  if (!key) return std::unexpected(key.error());
  Result<void> r = mode == 0 ? input.key_click(*key) : mode == 1 ? input.key_press(*key) : input.key_release(*key);
  return with_text(std::move(r), "key 失败");
}

Result<void> perform(DesktopInput& input, const OsworldAction& mapped) {
  namespace o = osworld;
  return std::visit(
      base::Overloaded{
          [&](const o::MoveTo& a) { return host_move_to(input, a.x, a.y); },
          [&](const o::Click& a) -> Result<void> {
            if (auto r = optional_move(input, a.x, a.y); !r) return r;
            return clicks(input, host_button(a.button), a.num_clicks);
          },
          [&](const o::MouseDown& a) { return with_text(input.press(host_button(a.button)), "mouseDown 失败"); },
          [&](const o::MouseUp& a) { return with_text(input.release(host_button(a.button)), "mouseUp 失败"); },
          [&](const o::RightClick& a) -> Result<void> {
            if (auto r = optional_move(input, a.x, a.y); !r) return r;
            return clicks(input, MouseButton::Right, 1);
          },
          [&](const o::DoubleClick& a) -> Result<void> {
            if (auto r = optional_move(input, a.x, a.y); !r) return r;
            return clicks(input, MouseButton::Left, 2);
          },
          [&](const o::DragTo& a) -> Result<void> {
            if (auto r = with_text(input.press(MouseButton::Left), "drag mouseDown 失败"); !r) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (auto r = host_move_to(input, a.x, a.y); !r) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return with_text(input.release(MouseButton::Left), "drag mouseUp 失败");
          },
          [&](const o::Scroll& a) -> Result<void> {
            // Amounts pass unchanged as 32-bit values in the input service's own sign convention.
            if (a.dx != 0) {
              auto r = with_text(input.scroll(static_cast<std::int32_t>(a.dx), platform::ScrollAxis::Horizontal), "hscroll 失败");
              if (!r) return r;
            }
            if (a.dy != 0) {
              return with_text(input.scroll(static_cast<std::int32_t>(a.dy), platform::ScrollAxis::Vertical), "vscroll 失败");
            }
            return {};
          },
          [&](const o::Typing& a) { return with_text(input.type_text(a.text), "typing 失败"); },
          [&](const o::Press& a) { return key_step(input, a.key, 0); },
          [&](const o::KeyDown& a) { return key_step(input, a.key, 1); },
          [&](const o::KeyUp& a) { return key_step(input, a.key, 2); },
          [&](const o::Hotkey& a) -> Result<void> {
            std::vector<platform::InputKey> keys;
            for (const std::string& name : a.keys) {
              auto key = host_key_for_name(name);
              if (!key) return std::unexpected(key.error());
              keys.push_back(*key);
            }
            for (const auto& key : keys) {
              if (auto r = with_text(input.key_press(key), "key 失败"); !r) return r;
            }
            for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
              if (auto r = with_text(input.key_release(*it), "key 失败"); !r) return r;
            }
            return {};
          },
          [&](const o::Wait&) -> Result<void> {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return {};
          },
          [&](const auto&) -> Result<void> { return {}; },
      },
      static_cast<const OsworldAction::variant&>(mapped));
}

}  // namespace

bool env_flag(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !base::is_valid_utf8(value)) return false;
  const std::string word = base::ascii_lower(base::trim_unicode_space(value));
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

Result<std::pair<std::int32_t, std::int32_t>> host_screen_size() {
  auto input = open_input();
  if (!input) return std::unexpected(input.error());
  auto size = input->main_display_size();
  if (!size) return fail(fmt::format("读取主屏尺寸失败: {}", size.error().message));
  const auto [width, height] = *size;
  if (width < 1 || height < 1 || width > kMaxHostSide || height > kMaxHostSide) {
    return fail(fmt::format("主屏尺寸不合理: {}x{}", width, height));
  }
  return *size;
}

Result<platform::InputKey> host_key_for_name(std::string_view name) {
  if (base::count_code_points(name) == 1) {
    char32_t c = 0;
    base::for_each_code_point(name, [&](char32_t cp) { c = cp; });
    return platform::InputKey(c);
  }
  struct Named {
    std::string_view name;
    NamedKey key;
  };
  static constexpr Named kNamed[] = {
      {"up", NamedKey::Up}, {"down", NamedKey::Down}, {"left", NamedKey::Left}, {"right", NamedKey::Right},
      {"tab", NamedKey::Tab}, {"del", NamedKey::Delete}, {"delete", NamedKey::Delete}, {"esc", NamedKey::Escape},
      {"escape", NamedKey::Escape}, {"end", NamedKey::End}, {"home", NamedKey::Home}, {"pgup", NamedKey::PageUp},
      {"pageup", NamedKey::PageUp}, {"pgdn", NamedKey::PageDown}, {"pagedown", NamedKey::PageDown},
      {"enter", NamedKey::Return}, {"return", NamedKey::Return}, {"backspace", NamedKey::Backspace},
      {"capslock", NamedKey::CapsLock}, {"shift", NamedKey::Shift}, {"shiftleft", NamedKey::Shift},
      {"shiftright", NamedKey::RightShift}, {"ctrl", NamedKey::Control}, {"ctrlleft", NamedKey::Control},
      {"ctrlright", NamedKey::RightControl}, {"alt", NamedKey::Alt}, {"altleft", NamedKey::Alt},
      {"option", NamedKey::Alt}, {"optionleft", NamedKey::Alt}, {"altright", NamedKey::Option},
      {"optionright", NamedKey::Option}, {"win", NamedKey::Meta}, {"winleft", NamedKey::Meta},
      {"winright", NamedKey::Meta}, {"command", NamedKey::Meta},
  };
  for (const Named& n : kNamed) {
    if (n.name == name) return platform::InputKey(n.key);
  }
  for (int f = 1; f <= 20; ++f) {
    if (name == fmt::format("f{}", f)) return platform::InputKey(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + f - 1));
  }
  return fail(fmt::format("键名 {} 已通过官方键名检查，但在此平台没有对应的按键", base::debug_quoted(name)));
}

Result<void> host_move_to(DesktopInput& input, double x, double y) {
  return with_text(input.move_to(pixel(x), pixel(y)), "move_mouse 失败");
}

Result<std::string> host_status() {
  if (auto r = require_enabled(); !r) return std::unexpected(r.error());
  const bool dry = env_flag(kHostDesktopDryRunVar);
  std::string screen;
  if (dry) {
    screen = "dry-run(skip display)";
  } else if (auto size = host_screen_size()) {
    screen = fmt::format("{}x{}", size->first, size->second);
  } else {
    screen = fmt::format("unknown({})", size.error().message);
  }
  return fmt::format("host desktop{} online（screen={}, {}=1）", dry ? " dry-run" : "", screen, kHostDesktopVar);
}

Result<std::string> host_screenshot() {
  if (auto r = require_enabled(); !r) return std::unexpected(r.error());
  if (env_flag(kHostDesktopDryRunVar)) {
    return fmt::format("host dry-run screenshot（未采真实像素；关 {} 才截屏）", kHostDesktopDryRunVar);
  }
  auto full = capture_full();
  if (!full) return std::unexpected(full.error());
  auto bytes = base::read_file_bytes(*full);
  if (!bytes || !*bytes) {
    return fail(fmt::format("读取宿主截图失败: {}", bytes ? std::string("file not found") : bytes.error().message));
  }
  auto image = base::image::decode_image(**bytes);
  if (!image) return fail(fmt::format("宿主截图不是有效图片: {}", image.error().message));
  auto path = store_normalised_screenshot(std::move(*image), "pelora-host-desktop", "宿主截图不是有效图片",
                                          "保存归一化截图失败");
  if (!path) return std::unexpected(path.error());
  auto size = host_screen_size();
  const std::string screen = size ? fmt::format("{}x{}", size->first, size->second) : std::string("unknown");
  return fmt::format(
      "__ATTACH_IMAGE__\n{}\n宿主桌面 screenshot（已归一化到 1920x1080；实际主屏 {}）\n"
      "坐标按 1920x1080 输出；host bridge 会映射到主屏实际像素。桌面像素不是 browser 视口坐标。",
      path->string(), screen);
}

Result<std::string> host_execute(const OsworldAction& action) {
  if (auto r = require_enabled(); !r) return std::unexpected(r.error());
  if (auto executable = check_executable(action); !executable) return std::unexpected(executable.error());
  const std::string_view label = action_label(action);
  const bool dry = env_flag(kHostDesktopDryRunVar);
  std::int32_t width = kCanonicalWidth;
  std::int32_t height = kCanonicalHeight;
  if (!dry) {
    if (auto size = host_screen_size()) {
      std::tie(width, height) = *size;
    } else {
      log::warn("ai.host_desktop", fmt::format("screen_size 失败，按 1920x1080 执行: {}", size.error().message));
    }
  }
  const OsworldAction mapped =
      map_action_to_screen(action, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (dry) {
    return fmt::format("host dry-run {} @ canvas→{}x{}（未注入真实键鼠；关 {} 才执行）", label, width, height,
                       kHostDesktopDryRunVar);
  }
  auto input = open_input();
  if (!input) return std::unexpected(input.error());
  if (auto r = perform(*input, mapped); !r) return std::unexpected(r.error());
  return fmt::format("host {} ok（{}）", label,
                     mapping_note(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), "宿主主屏"));
}

}  // namespace zelt::desktop
