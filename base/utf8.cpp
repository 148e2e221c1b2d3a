#include "base/utf8.hpp"
#include "base/utf8_trim_sets.hpp"

#include <array>
#include <cstdint>

namespace zelt::base {

namespace {

// What a first byte allows: the length of its sequence (0: it cannot start one) and the range of
// the byte after it, second_low to second_low + second_span, which is where overlong forms,
// surrogates and values above U+10FFFF are refused; the other bytes after it are 0x80..0xBF.
// For checking four bytes loaded at once (the first one lowest), `follow_mask` and
// `follow_value` say the same of the bytes after the first: 10 in their top bits (a byte that
// starts nothing never matches).
struct alignas(16) Utf8Lead {
  unsigned char length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_span = 0x3F;
  std::uint32_t follow_mask = 0;
  std::uint32_t follow_value = 1;
};

constexpr std::array<Utf8Lead, 256> kUtf8Leads = [] {
  std::array<Utf8Lead, 256> leads{};
  for (int b = 0; b < 0x80; ++b) leads[b].length = 1;
  for (int b = 0xC2; b <= 0xDF; ++b) leads[b].length = 2;
  for (int b = 0xE0; b <= 0xEF; ++b) leads[b].length = 3;
  for (int b = 0xF0; b <= 0xF4; ++b) leads[b].length = 4;
  leads[0xE0].second_low = 0xA0;  // below: overlong
  leads[0xE0].second_span = 0x1F;
  leads[0xED].second_span = 0x1F;  // above 0x9F: surrogates
  leads[0xF0].second_low = 0x90;   // below: overlong
  leads[0xF0].second_span = 0x2F;
  leads[0xF4].second_span = 0x0F;  // above 0x8F: beyond U+10FFFF
  for (Utf8Lead& lead : leads) {
    if (lead.length < 2) continue;
    lead.follow_mask = lead.follow_value = 0;
    for (int k = 1; k < lead.length; ++k) {
      lead.follow_mask |= 0xC0u << (8 * k);
      lead.follow_value |= 0x80u << (8 * k);
    }
  }
  return leads;
}();

}  // namespace

Utf8Step decode_utf8_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1, true};
  const Utf8Lead lead = kUtf8Leads[b];
  if (lead.length == 0) return {U'\uFFFD', 1, false};
  char32_t cp = b & (0x7Fu >> lead.length);
  unsigned char low = lead.second_low, span = lead.second_span;
  for (std::size_t j = i + 1; j < i + lead.length; ++j) {
    if (j >= s.size()) return {U'\uFFFD', j - i, false};
    const auto c = static_cast<unsigned char>(s[j]);
    if (static_cast<unsigned char>(c - low) > span) return {U'\uFFFD', j - i, false};
    low = 0x80;
    span = 0x3F;
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, lead.length, true};
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // The multi-byte sequence at `at`, with four bytes there to load at once, checked against its
  // first byte's entry without decoding its code point.
  const auto well_formed_at = [&](const Utf8Lead& lead, std::size_t at) {
    return (load_quarter_word(bytes.data() + at) & lead.follow_mask) == lead.follow_value &&
           static_cast<unsigned char>(p[at + 1] - lead.second_low) <= lead.second_span;
  };
  std::size_t i = 0;
  while (size - i >= 4) {
    if (p[i] < 0x80) {
      i += ascii_run_length(bytes, i);
      continue;
    }
    const Utf8Lead& lead = kUtf8Leads[p[i]];
    if (!well_formed_at(lead, i)) return false;
    if (lead.length != 3) {
      i += lead.length;
      continue;
    }
    // Three-byte sequences one after another (most Chinese text), stepped by their known length
    // so that the loads of the next one need not wait for this one's entry.
    for (i += 3; size - i >= 4; i += 3) {
      const Utf8Lead& next = kUtf8Leads[p[i]];
      if (next.length != 3) break;
      if (!well_formed_at(next, i)) return false;
    }
  }
  // The last few bytes, where a load of four would pass the end.
  while (i < size) {
    const Utf8Step step = decode_utf8_at(bytes, i);
    if (!step.valid) return false;
    i += step.length;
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
