#include "ai/permissions/shell_command_text.hpp"

#include "base/utf8.hpp"

namespace zelt::permissions {

namespace {

std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Calls `visit(bytes, is_white_space)` for each character of `text`; ill-formed bytes count as
// ordinary characters of one byte.
template <typename Visit>
void for_each_character(std::string_view text, Visit&& visit) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(static_cast<unsigned char>(text[i]));
    if (i + n > text.size() || !base::is_valid_utf8(text.substr(i, n))) n = 1;
    const std::string_view bytes = text.substr(i, n);
    bool space = false;
    if (base::is_valid_utf8(bytes)) base::for_each_code_point(bytes, [&](char32_t c) { space = base::is_unicode_space(c); });
    visit(bytes, space);
    i += n;
  }
}

}  // namespace

bool is_pipe_char(char32_t c) { return c == U'|'; }

bool is_command_separator_char(char32_t c) { return c == U'\n' || c == U'&' || c == U';' || c == U'|'; }

std::vector<std::string> split_shell_unquoted(std::string_view text, bool (*is_cut)(char32_t)) {
  std::vector<std::string> pieces;
  std::string current;
  bool escaped = false;
  char quote = 0;
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Step step = base::decode_utf8_at(text, at);
    const std::string_view bytes = text.substr(at, step.length);
    at += step.length;
    // Quotes and the backslash are ASCII; a character of several bytes only ever is content or a
    // cut the test accepts.
    const char c = bytes.size() == 1 ? bytes[0] : '\0';
    if (escaped) {
      current += bytes;
      escaped = false;
    } else if (c == '\\' && quote != '\'') {
      current += bytes;
      escaped = true;
    } else if (quote != 0) {
      current += bytes;
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      current += bytes;
      quote = c;
    } else if (step.valid && is_cut(step.code_point)) {
      pieces.push_back(std::move(current));
      current.clear();
    } else {
      current += bytes;
    }
  }
  pieces.push_back(std::move(current));
  return pieces;
}

std::string normalize_command_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_space = false;
  for_each_character(text, [&](std::string_view bytes, bool space) {
    if (space) {
      if (!in_space) out += ' ';
      in_space = true;
      return;
    }
    in_space = false;
    if (bytes.size() == 1 && bytes[0] >= 'A' && bytes[0] <= 'Z') {
      out += static_cast<char>(bytes[0] - 'A' + 'a');
    } else {
      out += bytes;
    }
  });
  return out;
}

}  // namespace zelt::permissions
