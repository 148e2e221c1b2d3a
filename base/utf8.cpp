#include "base/utf8.hpp"
#include "base/utf8_trim_sets.hpp"

namespace zelt::base {

Utf8Step decode_utf8_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1, true};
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
    return {U'\uFFFD', 1, false};
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < needed; ++k, ++j) {
    if (j >= s.size()) return {U'\uFFFD', j - i, false};
    auto c = static_cast<unsigned char>(s[j]);
    if (c < lower || c > upper) return {U'\uFFFD', j - i, false};
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, needed + 1, true};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step st = decode_utf8_at(bytes, i);
    if (!st.valid) return false;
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
    const Utf8Step st = decode_utf8_at(bytes, i);
    if (st.valid) {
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

bool is_quote_or_space(char32_t c) {
  return is_unicode_space(c) || kQuoteMarkChars.find(c) != std::u32string_view::npos;
}

bool is_punct_or_space(char32_t c) {
  return is_unicode_space(c) || kTrimPunctuationChars.find(c) != std::u32string_view::npos;
}

std::string_view trim_unicode_space(std::string_view text) {
  // From the front to the first non-space, then from the back to the last one: a long text with
  // content at both ends is looked at only there.
  const std::string_view front = trim_unicode_space_start(text);
  if (front.empty()) return {};
  std::size_t end = front.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(front[start]) & 0xC0) == 0x80) --start;
    const Utf8Step step = decode_utf8_at(front, start);
    if (start + step.length != end || !step.valid || !is_unicode_space(step.code_point)) break;
    end = start;
  }
  return front.substr(0, end);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8_at(text, i);
    if (step.valid && is_unicode_space(step.code_point)) {
      if (in_word) words.push_back(text.substr(start, i - start));
      in_word = false;
    } else if (!in_word) {
      start = i;
      in_word = true;
    }
    i += step.length;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

bool is_unicode_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

std::optional<std::string> trimmed_unless_blank(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string_view trim_unicode_space_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8_at(text, i);
    if (!step.valid || !is_unicode_space(step.code_point)) break;
    i += step.length;
  }
  return text.substr(i);
}

std::string_view trim_unicode_space_end(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += decode_utf8_at(text, i).length) ++count;
  return count;
}

}  // namespace zelt::base

// ICU is reached only from here, so its headers stay out of every other translation unit.
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace zelt::base {

std::string to_unicode_lower(std::string_view text) {
  const std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

bool name_matches_query(std::string_view name, std::string_view query) {
  if (query.empty()) return true;
  return to_unicode_lower(name).find(to_unicode_lower(query)) != std::string::npos;
}

std::string nfkc_normalize(std::string_view text) {
  const std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return valid;  // ICU without its data: leave the text as it is
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  const icu::UnicodeString folded = nfkc->normalize(wide, status);
  if (U_FAILURE(status)) return valid;
  std::string out;
  folded.toUTF8String(out);
  return out;
}

}  // namespace zelt::base
