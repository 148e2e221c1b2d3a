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
    if (base::is_valid_utf8(bytes)) base::for_each_code_point(bytes, [&](char32_t c) { space = base::is_unicode_white_space(c); });
    visit(bytes, space);
    i += n;
  }
}

}  // namespace

std::vector<std::string> split_shell_unquoted(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  std::string current;
  bool escaped = false;
  char quote = 0;
  for (char c : text) {
    if (escaped) {
      current += c;
      escaped = false;
    } else if (c == '\\' && quote != '\'') {
      current += c;
      escaped = true;
    } else if (quote != 0) {
      current += c;
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      current += c;
      quote = c;
    } else if (separators.find(c) != std::string_view::npos) {
      pieces.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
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

std::vector<std::string_view> split_unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t at = 0;
  for_each_character(text, [&](std::string_view bytes, bool space) {
    if (space) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at += bytes.size();
  });
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace zelt::permissions
