#include "base/text_case.hpp"

#include <cwctype>
#include <locale>
#include <optional>

#include "base/utf8.hpp"

namespace zelt::base {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the UTF-8 sequence starting at `text[i]` when it is well formed, else 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3
                  : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if (!is_continuation(static_cast<unsigned char>(text[i + k]))) return 0;
  return is_valid_utf8(text.substr(i, n)) ? n : 0;
}

// The case table of the C.UTF-8 locale covers all of Unicode; without it only ASCII folds.
const std::ctype<wchar_t>* unicode_ctype() {
  // Never destroyed: threads still running at exit may fold case.
  static const auto* locale = new std::optional<std::locale>([]() -> std::optional<std::locale> {
    try {
      return std::locale("C.UTF-8");
    } catch (...) {
      return std::nullopt;
    }
  }());
  return *locale ? &std::use_facet<std::ctype<wchar_t>>(**locale) : nullptr;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string unicode_lower(std::string_view text) {
  const auto* ctype = unicode_ctype();
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b));
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(text, i);
    if (n == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    char32_t cp = 0;
    for_each_code_point(text.substr(i, n), [&](char32_t c) { cp = c; });
    if (ctype != nullptr) cp = static_cast<char32_t>(ctype->tolower(static_cast<wchar_t>(cp)));
    append_utf8(out, cp);
    i += n;
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace zelt::base
