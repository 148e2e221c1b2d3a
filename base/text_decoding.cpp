#include "base/text_decoding.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <vector>

#include "base/ascii_name.hpp"
#include "base/utf8.hpp"

namespace zelt::base {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';

// ------------------------------------------------------------------------------------------
// Legacy multi-byte decoders. The byte structure (which bytes form one character, which are
// errors and which bytes are looked at again after an error) follows the Encoding Standard's
// gb18030 and Big5 decoders; the mapping of a well-formed character to Unicode comes from the C
// library's converters. Well-formed stretches go to the converter in one call; only when a
// stretch holds an unmapped character is it converted character by character.

enum class ChunkKind {
  Plain,      // ASCII or a well-formed multi-byte character for the converter
  Literal,    // a character this file maps itself (see `literal`)
  Malformed,  // one U+FFFD; the bytes are consumed
};

struct Chunk {
  ChunkKind kind;
  std::size_t offset;
  std::size_t length;
  std::array<char32_t, 2> literal{};  // for Literal: one or two code points (0 = none)
};

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

std::vector<Chunk> split_gb18030(std::string_view s) {
  std::vector<Chunk> chunks;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char b = at(i);
    if (b < 0x80) {
      chunks.push_back({ChunkKind::Plain, i, 1});
      ++i;
    } else if (b == 0x80) {
      chunks.push_back({ChunkKind::Literal, i, 1, {U'\u20AC', 0}});
      ++i;
    } else if (b == 0xFF) {
      chunks.push_back({ChunkKind::Malformed, i, 1});
      ++i;
    } else if (i + 1 >= n) {
      chunks.push_back({ChunkKind::Malformed, i, n - i});
      i = n;
    } else if (unsigned char b2 = at(i + 1); in(b2, 0x30, 0x39)) {
      // Four-byte form: lead, digit, lead-range byte, digit. A wrong third or fourth byte
      // costs only the first byte; the rest is read again. Running out of input costs all.
      if (i + 2 >= n) {
        chunks.push_back({ChunkKind::Malformed, i, n - i});
        i = n;
      } else if (!in(at(i + 2), 0x81, 0xFE)) {
        chunks.push_back({ChunkKind::Malformed, i, 1});
        ++i;
      } else if (i + 3 >= n) {
        chunks.push_back({ChunkKind::Malformed, i, n - i});
        i = n;
      } else if (!in(at(i + 3), 0x30, 0x39)) {
        chunks.push_back({ChunkKind::Malformed, i, 1});
        ++i;
      } else {
        chunks.push_back({ChunkKind::Plain, i, 4});
        i += 4;
      }
    } else if (in(b2, 0x40, 0x7E) || in(b2, 0x80, 0xFE)) {
      chunks.push_back({ChunkKind::Plain, i, 2});
      i += 2;
    } else if (b2 < 0x80) {
      chunks.push_back({ChunkKind::Malformed, i, 1});  // the ASCII byte is read again
      ++i;
    } else {
      chunks.push_back({ChunkKind::Malformed, i, 2});
      i += 2;
    }
  }
  return chunks;
}

std::vector<Chunk> split_big5(std::string_view s) {
  std::vector<Chunk> chunks;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char b = at(i);
    if (b < 0x80) {
      chunks.push_back({ChunkKind::Plain, i, 1});
      ++i;
    } else if (!in(b, 0x81, 0xFE)) {
      chunks.push_back({ChunkKind::Malformed, i, 1});
      ++i;
    } else if (i + 1 >= n) {
      chunks.push_back({ChunkKind::Malformed, i, 1});
      ++i;
    } else if (unsigned char b2 = at(i + 1); in(b2, 0x40, 0x7E) || in(b2, 0xA1, 0xFE)) {
      // Four pointers of the Big5 index stand for a letter with a combining mark.
      std::array<char32_t, 2> pair{};
      if (b == 0x88) {
        if (b2 == 0x62) pair = {U'\u00CA', U'\u0304'};
        if (b2 == 0x64) pair = {U'\u00CA', U'\u030C'};
        if (b2 == 0xA3) pair = {U'\u00EA', U'\u0304'};
        if (b2 == 0xA5) pair = {U'\u00EA', U'\u030C'};
      }
      chunks.push_back({pair[0] ? ChunkKind::Literal : ChunkKind::Plain, i, 2, pair});
      i += 2;
    } else if (b2 < 0x80) {
      chunks.push_back({ChunkKind::Malformed, i, 1});
      ++i;
    } else {
      chunks.push_back({ChunkKind::Malformed, i, 2});
      i += 2;
    }
  }
  return chunks;
}

// One conversion descriptor from a legacy encoding to UTF-8, for one decoding call.
class Converter {
 public:
  explicit Converter(const char* from) : cd_(::iconv_open("UTF-8", from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Appends the conversion of all of `bytes` to `out`; false (and `out` unchanged) when any
  // byte sequence has no mapping.
  bool convert(std::string_view bytes, std::string& out) {
    if (!ok()) return false;
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string buffer(bytes.size() * 4 + 16, '\0');
    char* in_ptr = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out_ptr = buffer.data();
    std::size_t out_left = buffer.size();
    if (::iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
      return false;
    if (::iconv(cd_, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1))
      return false;
    if (in_left != 0) return false;
    out.append(buffer.data(), static_cast<std::size_t>(out_ptr - buffer.data()));
    return true;
  }

 private:
  iconv_t cd_;
};

std::string decode_legacy(std::string_view s, const std::vector<Chunk>& chunks,
                          const char* iconv_name, bool* malformed) {
  Converter converter(iconv_name);
  std::string out;
  out.reserve(s.size() * 3 / 2);
  bool bad = false;

  auto convert_one = [&](const Chunk& p) {
    std::string_view bytes = s.substr(p.offset, p.length);
    if (p.length == 1) {  // ASCII
      out.push_back(bytes[0]);
      return;
    }
    if (converter.convert(bytes, out)) return;
    bad = true;
    append_utf8(out, kReplacement);
    // An unmapped two-byte character whose second byte is ASCII gives that byte back.
    if (p.length == 2 && static_cast<unsigned char>(bytes[1]) < 0x80) out.push_back(bytes[1]);
  };

  std::size_t k = 0;
  while (k < chunks.size()) {
    const Chunk& p = chunks[k];
    if (p.kind == ChunkKind::Malformed) {
      bad = true;
      append_utf8(out, kReplacement);
      ++k;
      continue;
    }
    if (p.kind == ChunkKind::Literal) {
      for (char32_t c : p.literal)
        if (c) append_utf8(out, c);
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < chunks.size() && chunks[end].kind == ChunkKind::Plain) ++end;
    std::size_t from = p.offset;
    std::size_t to = chunks[end - 1].offset + chunks[end - 1].length;
    if (!converter.convert(s.substr(from, to - from), out)) {
      for (std::size_t j = k; j < end; ++j) convert_one(chunks[j]);
    }
    k = end;
  }
  if (malformed) *malformed = bad;
  return out;
}

std::string decode_utf16(std::string_view s, bool little_endian, bool* malformed) {
  std::string out;
  out.reserve(s.size() * 3 / 2);
  bool bad = false;
  char32_t lead = 0;
  std::size_t i = 0;
  for (; i + 1 < s.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(s[i]), b1 = static_cast<unsigned char>(s[i + 1]);
    char32_t unit = little_endian ? (b0 | (b1 << 8)) : ((b0 << 8) | b1);
    if (lead) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        lead = 0;
        continue;
      }
      bad = true;
      append_utf8(out, kReplacement);
      lead = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      bad = true;
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  if (lead || i < s.size()) {  // a dangling surrogate or odd byte: one replacement
    bad = true;
    append_utf8(out, kReplacement);
  }
  if (malformed) *malformed = bad;
  return out;
}

std::string decode_without_bom(std::string_view bytes, TextEncoding encoding, bool* malformed) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return decode_utf8_lossy(bytes, malformed);
    case TextEncoding::Gb18030:
    case TextEncoding::Gbk:
      return decode_legacy(bytes, split_gb18030(bytes), "GB18030", malformed);
    case TextEncoding::Big5:
      return decode_legacy(bytes, split_big5(bytes), "BIG5-HKSCS", malformed);
    case TextEncoding::Utf16Le:
      return decode_utf16(bytes, true, malformed);
    case TextEncoding::Utf16Be:
      return decode_utf16(bytes, false, malformed);
  }
  return decode_utf8_lossy(bytes, malformed);
}

bool starts_with(std::string_view bytes, std::string_view mark) { return bytes.starts_with(mark); }

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// ------------------------------------------------------------------------------------------
// Declared encodings.

constexpr std::size_t kSniffWindow = 2048;

std::optional<TextEncoding> lookup_declared_name(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    TextEncoding encoding;
  } kNames[] = {
      {"utf-8", TextEncoding::Utf8},      {"utf8", TextEncoding::Utf8},
      {"utf_8", TextEncoding::Utf8},      {"gbk", TextEncoding::Gb18030},
      {"gb2312", TextEncoding::Gb18030},  {"gb-2312", TextEncoding::Gb18030},
      {"gb_2312", TextEncoding::Gb18030}, {"gb18030", TextEncoding::Gb18030},
      {"cp936", TextEncoding::Gb18030},   {"big5", TextEncoding::Big5},
      {"big-5", TextEncoding::Big5},      {"cp950", TextEncoding::Big5},
      {"utf-16", TextEncoding::Utf16Le},  {"utf16", TextEncoding::Utf16Le},
      {"utf-16le", TextEncoding::Utf16Le}, {"utf-16be", TextEncoding::Utf16Be},
  };
  for (const auto& n : kNames)
    if (n.name == name) return n.encoding;
  return std::nullopt;
}

bool is_name_char(char c, bool allow_dot) {
  return is_ascii_name_char(c) || (allow_dot && c == '.');
}

// The run of name characters after `marker`, after skipping any of `skip`.
std::optional<std::string_view> candidate_after(std::string_view window, std::string_view marker,
                                                std::string_view skip, bool allow_dot) {
  std::size_t at = window.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + marker.size();
  while (i < window.size() && skip.find(window[i]) != std::string_view::npos) ++i;
  std::size_t start = i;
  while (i < window.size() && is_name_char(window[i], allow_dot)) ++i;
  if (i == start) return std::nullopt;
  return window.substr(start, i - start);
}

std::size_t replacement_count(std::string_view text) {
  std::size_t n = 0;
  for_each_code_point(text, [&](char32_t c) { n += c == kReplacement; });
  return n;
}

std::size_t cjk_score(std::string_view text) {
  std::size_t n = 0;
  for_each_code_point(text, [&](char32_t c) {
    n += (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
  });
  return n;
}

}  // namespace

std::string_view display_name(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Gb18030: return "GB18030";
    case TextEncoding::Gbk: return "GBK";
    case TextEncoding::Big5: return "Big5";
    case TextEncoding::Utf16Le: return "UTF-16 LE";
    case TextEncoding::Utf16Be: return "UTF-16 BE";
  }
  return "UTF-8";
}

std::string decode_with_bom_sniffing(std::string_view bytes, TextEncoding encoding,
                                     bool* malformed) {
  if (starts_with(bytes, kUtf8Bom))
    return decode_without_bom(bytes.substr(3), TextEncoding::Utf8, malformed);
  if (starts_with(bytes, kUtf16LeBom))
    return decode_without_bom(bytes.substr(2), TextEncoding::Utf16Le, malformed);
  if (starts_with(bytes, kUtf16BeBom))
    return decode_without_bom(bytes.substr(2), TextEncoding::Utf16Be, malformed);
  return decode_without_bom(bytes, encoding, malformed);
}

std::optional<TextEncoding> sniff_declared_encoding(std::string_view bytes) {
  std::string window = decode_utf8_lossy(bytes.substr(0, kSniffWindow));
  for (char& c : window)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::optional<std::string_view> candidates[] = {
      candidate_after(window, "coding", " \t:=", true),
      candidate_after(window, "charset=", "\"'", false),
      candidate_after(window, "encoding=", "\"'", false),
  };
  for (const auto& c : candidates)
    if (c)
      if (auto e = lookup_declared_name(*c)) return e;
  return std::nullopt;
}

std::optional<std::string_view> declared_encoding_name(std::string_view bytes) {
  if (auto e = sniff_declared_encoding(bytes)) return display_name(*e);
  return std::nullopt;
}

DecodedText decode_text_auto(std::string_view bytes) {
  if (starts_with(bytes, kUtf8Bom))
    return {decode_with_bom_sniffing(bytes.substr(3), TextEncoding::Utf8), TextEncoding::Utf8};
  if (starts_with(bytes, kUtf16BeBom))
    return {decode_with_bom_sniffing(bytes.substr(2), TextEncoding::Utf16Be),
            TextEncoding::Utf16Be};
  if (starts_with(bytes, kUtf16LeBom))
    return {decode_with_bom_sniffing(bytes.substr(2), TextEncoding::Utf16Le),
            TextEncoding::Utf16Le};

  if (auto declared = sniff_declared_encoding(bytes); declared && *declared != TextEncoding::Utf8)
    return {decode_with_bom_sniffing(bytes, *declared), *declared};

  // A UTF-8 declaration does not force lossy UTF-8: bytes that are not UTF-8 despite it are
  // judged like undeclared ones.
  if (is_valid_utf8(bytes)) return {std::string(bytes), TextEncoding::Utf8};

  DecodedText best{};
  std::size_t best_replacements = 0, best_score = 0;
  bool first = true;
  for (TextEncoding candidate : {TextEncoding::Gb18030, TextEncoding::Gbk, TextEncoding::Big5}) {
    std::string text = decode_with_bom_sniffing(bytes, candidate);
    std::size_t replacements = replacement_count(text), score = cjk_score(text);
    if (first || replacements < best_replacements ||
        (replacements == best_replacements && score > best_score)) {
      best = {std::move(text), candidate};
      best_replacements = replacements;
      best_score = score;
      first = false;
    }
  }
  return best;
}

std::string decode_process_output(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  // Clean gb18030 is the answer; otherwise GBK with replacements, and GBK decodes with the same
  // decoder, so the replaced gb18030 text is that answer too.
  return decode_with_bom_sniffing(bytes, TextEncoding::Gb18030);
}

}  // namespace zelt::base
