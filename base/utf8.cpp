#include "base/utf8.hpp"

namespace zelt::base {
namespace {

// Decodes the UTF-8 sequence at `i` by the rules of the Encoding Standard: returns its length and
// code point, or the length of the maximal ill-formed subsequence (at least 1) and U+FFFD.
struct Step {
  std::size_t length;
  char32_t code_point;
  bool ok;
};

Step decode_one(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {1, b, true};
  std::size_t needed;
  char32_t cp;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;
    needed = 2;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;
    needed = 3;
    cp = b & 0x07;
  } else {
    return {1, U'\uFFFD', false};
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < needed; ++k, ++j) {
    if (j >= s.size()) return {j - i, U'\uFFFD', false};
    auto c = static_cast<unsigned char>(s[j]);
    if (c < lower || c > upper) return {j - i, U'\uFFFD', false};
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  return {needed + 1, cp, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    Step st = decode_one(bytes, i);
    if (!st.ok) return false;
    i += st.length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string decode_utf8_lossy(std::string_view bytes, bool* malformed) {
  std::string out;
  out.reserve(bytes.size());
  bool bad = false;
  for (std::size_t i = 0; i < bytes.size();) {
    Step st = decode_one(bytes, i);
    if (st.ok) {
      out.append(bytes.substr(i, st.length));
    } else {
      bad = true;
      append_utf8(out, U'\uFFFD');
    }
    i += st.length;
  }
  if (malformed) *malformed = bad;
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

namespace {

std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  // The code point that starts at `i` (a sequence cut short by the end of the text counts as one).
  const auto code_point_at = [&](std::size_t i, std::size_t n) {
    char32_t cp = 0;
    bool first = true;
    for_each_code_point(text.substr(i, n), [&](char32_t c) {
      if (first) cp = c;
      first = false;
    });
    return cp;
  };
  // From the front to the first non-space, then from the back to the last one: a long text with
  // content at both ends is looked at only there.
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = sequence_length(static_cast<unsigned char>(text[begin]));
    if (begin + n > text.size()) n = text.size() - begin;
    if (!is_unicode_space(code_point_at(begin, n))) break;
    begin += n;
  }
  if (begin == text.size()) return {};
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(code_point_at(start, end - start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequence_length(static_cast<unsigned char>(text[i]));
    if (i + n > text.size()) n = text.size() - i;
    char32_t cp = 0;
    for_each_code_point(text.substr(i, n), [&](char32_t c) { cp = c; });
    if (is_unicode_space(cp)) {
      if (in_word) words.push_back(text.substr(start, i - start));
      in_word = false;
    } else if (!in_word) {
      start = i;
      in_word = true;
    }
    i += n;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

}  // namespace zelt::base

// ICU is reached only from here, so its headers stay out of every other translation unit.
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zelt::base {

bool is_unicode_white_space(char32_t code_point) { return is_unicode_space(code_point); }

std::string to_unicode_lower(std::string_view text) {
  const std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

}  // namespace zelt::base
