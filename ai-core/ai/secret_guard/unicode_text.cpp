#include "ai/secret_guard/unicode_text.hpp"

namespace zelt::secret_guard {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

char32_t code_point_at(std::string_view text, std::size_t at, std::size_t* length) {
  const auto b = static_cast<unsigned char>(text[at]);
  std::size_t n = 1;
  char32_t cp = b;
  if (b >= 0xC2 && b < 0xE0) { n = 2; cp = b & 0x1F; }
  else if (b >= 0xE0 && b < 0xF0) { n = 3; cp = b & 0x0F; }
  else if (b >= 0xF0 && b < 0xF5) { n = 4; cp = b & 0x07; }
  if (n > 1) {
    if (at + n > text.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(text[at + k]);
      if ((c & 0xC0) != 0x80) { n = 1; break; }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (n == 1) cp = b;
  }
  *length = n;
  return cp;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = 0;
    if (!is_white_space(code_point_at(text, i, &n)) || (n == 1 && static_cast<unsigned char>(text[i]) >= 0x80)) break;
    i += n;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t n = 0;
    const char32_t cp = code_point_at(text, start, &n);
    if (start + n != end) {
      // Not a whole code point: a stray byte, which is not white space.
      break;
    }
    if (!is_white_space(cp) || (n == 1 && static_cast<unsigned char>(text[start]) >= 0x80)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 0;
    code_point_at(text, i, &n);
    i += n;
    ++count;
  }
  return count;
}

}  // namespace zelt::secret_guard
