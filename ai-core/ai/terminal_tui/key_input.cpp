#include "ai/terminal_tui/key_input.hpp"

namespace zelt::terminal_tui {

namespace {

Key key(Key::Kind kind) { return Key{kind, {}}; }

// A CSI sequence of a modified key: "27;MOD;CODE~" (modifyOtherKeys) or "CODE;MODu" (CSI-u).
std::optional<std::pair<int, int>> modified_key(std::string_view body) {
  auto number = [](std::string_view& s) -> std::optional<int> {
    int v = 0;
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    if (i == 0) return std::nullopt;
    s.remove_prefix(i);
    return v;
  };
  std::string_view s = body;
  if (s.ends_with('~')) {
    s.remove_suffix(1);
    auto first = number(s);
    if (!first || *first != 27 || !s.starts_with(';')) return std::nullopt;
    s.remove_prefix(1);
    auto mod = number(s);
    if (!mod || !s.starts_with(';')) return std::nullopt;
    s.remove_prefix(1);
    auto code = number(s);
    if (!code || !s.empty()) return std::nullopt;
    return std::pair(*code, *mod);
  }
  if (s.ends_with('u')) {
    s.remove_suffix(1);
    auto code = number(s);
    if (!code) return std::nullopt;
    int mod = 1;
    if (s.starts_with(';')) {
      s.remove_prefix(1);
      auto m = number(s);
      if (!m) return std::nullopt;
      mod = *m;
    }
    if (!s.empty()) return std::nullopt;
    return std::pair(*code, mod);
  }
  return std::nullopt;
}

}  // namespace

Key decode_key(std::string_view unit) {
  if (unit.empty()) return key(Key::Kind::Other);
  if (unit == "\x1b") return key(Key::Kind::Escape);
  if (unit.starts_with("\x1b[")) {
    const std::string_view body = unit.substr(2);
    if (body == "5~") return key(Key::Kind::PageUp);
    if (body == "6~") return key(Key::Kind::PageDown);
    if (body == "D") return key(Key::Kind::Left);
    if (body == "C") return key(Key::Kind::Right);
    if (auto m = modified_key(body)) {
      const auto [code, mod] = *m;
      const bool ctrl = mod >= 5 && ((mod - 1) & 4) != 0;
      if (code == 13 && ctrl) return key(Key::Kind::CtrlEnter);
      if (code == 13) return key(Key::Kind::Enter);
      if ((code == 'q' || code == 'Q') && ctrl) return key(Key::Kind::CtrlQ);
      if (code == 27) return key(Key::Kind::Escape);
      if (code == 127 || code == 8) return key(Key::Kind::Backspace);
      if (code >= 32 && code < 127 && !ctrl) return Key{Key::Kind::Char, std::string(1, static_cast<char>(code))};
    }
    return key(Key::Kind::Other);
  }
  if (unit.front() == '\x1b') return key(Key::Kind::Other);
  if (unit.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(unit.front());
    if (c == '\r' || c == '\n') return key(Key::Kind::Enter);
    if (c == 0x11) return key(Key::Kind::CtrlQ);
    if (c == 0x7f || c == 0x08) return key(Key::Kind::Backspace);
    if (c < 0x20) return key(Key::Kind::Other);
  }
  return Key{Key::Kind::Char, std::string(unit)};
}

}  // namespace zelt::terminal_tui
