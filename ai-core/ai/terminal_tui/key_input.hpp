// The keys the full-screen chat reads, decoded from what the terminal sends. Most terminals send
// a plain CR for Ctrl+Enter; with modified-key reporting switched on (xterm modifyOtherKeys and
// CSI-u) Ctrl+Enter arrives as ESC "[27;5;13~" or ESC "[13;5u", which are read here. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::terminal_tui {

// Switches modified-key reporting on (modifyOtherKeys level 2, CSI-u) and off again.
inline constexpr std::string_view kModifiedKeysOn = "\x1b[>4;2m\x1b[>1u";
inline constexpr std::string_view kModifiedKeysOff = "\x1b[<u\x1b[>4;0m";
inline constexpr std::string_view kAlternateScreenOn = "\x1b[?1049h";
inline constexpr std::string_view kAlternateScreenOff = "\x1b[?1049l";

struct Key {
  enum class Kind { Char, Enter, CtrlEnter, CtrlQ, Escape, Backspace, Left, Right, PageUp, PageDown, Other };
  Kind kind = Kind::Other;
  // The character, for Char (UTF-8).
  std::string text;
  bool operator==(const Key&) const = default;
};

// The key of one complete input unit: a character (UTF-8), a control byte, or an escape
// sequence beginning with ESC.
Key decode_key(std::string_view unit);

}  // namespace zelt::terminal_tui
