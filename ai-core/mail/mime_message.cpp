#include "mail/mime_message.hpp"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "ai/secret_guard/binary_text.hpp"
#include "base/text_case.hpp"
#include "base/text_decoding.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::mail {

namespace {

// How deep a message/rfc822 inside a message/rfc822 is followed; a deeper one reads as no text.
constexpr int kNestedMessageDepth = 8;

using base::trim_unicode_space;

bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

std::string_view header_block(std::string_view message) {
  if (const std::size_t at = message.find("\r\n\r\n"); at != std::string_view::npos) return message.substr(0, at);
  if (const std::size_t at = message.find("\n\n"); at != std::string_view::npos) return message.substr(0, at);
  return message;
}

std::string_view body_after_headers(std::string_view message) {
  if (const std::size_t at = message.find("\r\n\r\n"); at != std::string_view::npos) return message.substr(at + 4);
  if (const std::size_t at = message.find("\n\n"); at != std::string_view::npos) return message.substr(at + 2);
  return message;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The octet of the two hexadecimal digits after the escape character at `at`, when both are there.
std::optional<char> escaped_octet(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || hex_value(text[at + 1]) < 0 || hex_value(text[at + 2]) < 0) return std::nullopt;
  return static_cast<char>(hex_value(text[at + 1]) * 16 + hex_value(text[at + 2]));
}

std::vector<std::string_view> split_trimmed(std::string_view value, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t cut = value.find(separator);
    pieces.push_back(trim_unicode_space(value.substr(0, cut)));
    if (cut == std::string_view::npos) return pieces;
    value.remove_prefix(cut + 1);
  }
}

std::string_view strip_surrounding(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// The value of parameter `key` ("boundary=", "charset=") of a header value, unquoted.
std::optional<std::string> header_param(std::string_view value, std::string_view key, bool strip_apostrophes) {
  for (const std::string_view piece : split_trimmed(value, ';')) {
    if (!piece.starts_with(key)) continue;
    std::string_view rest = strip_surrounding(trim_unicode_space(piece.substr(key.size())), '"');
    if (strip_apostrophes) rest = strip_surrounding(rest, '\'');
    return std::string(rest);
  }
  return std::nullopt;
}

std::optional<std::string> boundary_param(std::string_view value) { return header_param(value, "boundary=", false); }

std::optional<std::string> filename_param(std::string_view value) {
  for (const std::string_view piece : split_trimmed(value, ';')) {
    if (piece.starts_with("filename*=")) {
      const std::string_view rest = piece.substr(10);
      const std::size_t quotes = rest.find("''");
      if (quotes == std::string_view::npos) continue;
      const std::string_view encoded = rest.substr(quotes + 2);
      std::string name;
      for (std::size_t i = 0; i < encoded.size(); ++i) {
        unsigned char octet = static_cast<unsigned char>(encoded[i]);
        if (const auto escaped = encoded[i] == '%' ? escaped_octet(encoded, i) : std::nullopt) {
          octet = static_cast<unsigned char>(*escaped);
          i += 2;
        }
        base::append_utf8(name, octet);  // one character per octet, U+0000 to U+00FF
      }
      if (!name.empty()) return name;
    } else if (piece.starts_with("filename=")) {
      const std::string_view name = strip_surrounding(strip_surrounding(trim_unicode_space(piece.substr(9)), '"'), '\'');
      if (!name.empty()) return decode_encoded_words(name);
    }
  }
  return std::nullopt;
}

// The pieces of `message` between its boundary lines, leading line ends removed.
std::vector<std::string_view> split_parts(std::string_view message, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = message.find(delimiter);
    std::string_view piece = message.substr(0, at);
    while (!piece.empty() && (piece.front() == '\r' || piece.front() == '\n')) piece.remove_prefix(1);
    if (!piece.empty() && piece != "--") pieces.push_back(piece);
    if (at == std::string_view::npos) return pieces;
    message.remove_prefix(at + delimiter.size());
  }
}

std::optional<std::string_view> part_body(std::string_view part) {
  std::size_t start;
  if (const std::size_t at = part.find("\r\n\r\n"); at != std::string_view::npos) start = at + 4;
  else if (const std::size_t at2 = part.find("\n\n"); at2 != std::string_view::npos) start = at2 + 2;
  else return std::nullopt;
  std::string_view body = part.substr(start);
  if (const std::size_t end = body.find("\r\n--"); end != std::string_view::npos) body = body.substr(0, end);
  else if (const std::size_t end2 = body.find("\n--"); end2 != std::string_view::npos) body = body.substr(0, end2);
  return trim_unicode_space(body);
}

std::string decode_quoted_printable(std::string_view octets) {
  std::string out;
  out.reserve(octets.size());
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (octets[i] == '=') {
      if (i + 2 < octets.size() && octets[i + 1] == '\r' && octets[i + 2] == '\n') {
        i += 2;
        continue;
      }
      if (const auto escaped = escaped_octet(octets, i)) {
        out += *escaped;
        i += 2;
        continue;
      }
    }
    out += octets[i];
  }
  return out;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (const std::string_view word : base::split_unicode_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string strip_html_tags(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      const std::size_t close = text.find('>', i);
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    out += text[i];
  }
  return collapse_white_space(base::decode_utf8_lossy(out));
}

// The WHATWG labels of the encodings a mail part names, and the ICU converter of each. A label
// not listed here is read by automatic detection.
struct EncodingLabels {
  const char* converter;
  const char* labels;  // separated by spaces
};
constexpr std::array<EncodingLabels, 36> kEncodingLabels{{
    {"UTF-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"UTF-16LE", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"UTF-16BE", "unicodefffe utf-16be"},
    {"GB18030", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk gb18030"},
    {"windows-950", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"Shift_JIS", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"windows-949", "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 windows-949"},
    {"windows-1252", "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"ISO-8859-2", "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3", "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4", "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5", "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"ISO-8859-6", "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7", "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8", "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 iso_8859-8:1988 visual csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"IBM866", "866 cp866 csibm866 ibm866"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
}};

const char* converter_of(std::string_view label) {
  const std::string wanted = base::ascii_lower(trim_unicode_space(label));
  if (wanted.empty()) return nullptr;
  for (const EncodingLabels& entry : kEncodingLabels)
    for (const std::string_view known : base::split_unicode_space(entry.labels))
      if (known == wanted) return entry.converter;
  return nullptr;
}

// `octets` in the converter's encoding as UTF-8, malformed sequences as U+FFFD.
std::optional<std::string> convert_to_utf8(const char* converter, std::string_view octets) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* from = ucnv_open(converter, &status);
  if (U_FAILURE(status)) return std::nullopt;
  UConverter* to = ucnv_open("UTF-8", &status);
  if (U_FAILURE(status)) {
    ucnv_close(from);
    return std::nullopt;
  }
  const UChar replacement[] = {0xFFFD};
  ucnv_setSubstString(from, replacement, 1, &status);
  status = U_ZERO_ERROR;
  std::string out(octets.size() * 4 + 16, '\0');
  char* target = out.data();
  const char* source = octets.data();
  ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, octets.data() + octets.size(), nullptr,
                 nullptr, nullptr, nullptr, true, true, &status);
  ucnv_close(from);
  ucnv_close(to);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

std::string decode_by_charset(std::string_view octets, std::string_view content_type) {
  const std::optional<std::string> charset = header_param(content_type, "charset=", true);
  if (const char* converter = charset ? converter_of(*charset) : nullptr) {
    if (octets.starts_with("\xEF\xBB\xBF")) {
      octets.remove_prefix(3);
      converter = "UTF-8";
    } else if (octets.starts_with("\xFF\xFE")) {
      octets.remove_prefix(2);
      converter = "UTF-16LE";
    } else if (octets.starts_with("\xFE\xFF")) {
      octets.remove_prefix(2);
      converter = "UTF-16BE";
    }
    if (std::string_view(converter) == "UTF-8") return base::decode_utf8_lossy(octets);
    if (auto text = convert_to_utf8(converter, octets)) return std::move(*text);
  }
  return base::decode_text_auto(octets).text;
}

std::optional<std::string> body_text_at(std::string_view message, int depth) {
  const std::string content_type = header_value(message, "Content-Type");
  const std::string lower = base::ascii_lower(content_type);
  if (contains(lower, "multipart/")) {
    const auto boundary = boundary_param(content_type);
    if (!boundary) return std::nullopt;
    std::optional<std::string> plain, html;
    for (const std::string_view piece : split_parts(message, *boundary)) {
      const std::string piece_type = base::ascii_lower(header_value(piece, "Content-Type"));
      if (contains(piece_type, "multipart/")) continue;
      if (!contains(piece_type, "text/") && !piece_type.starts_with("application/")) continue;
      auto text = body_text_at(piece, depth);
      if (!text || base::is_unicode_blank(*text)) continue;
      if (contains(piece_type, "text/plain")) plain = std::move(text);
      else if (contains(piece_type, "text/html")) html = std::move(text);
    }
    if (plain) return plain;
    return html;
  }
  if (contains(lower, "message/rfc822") || contains(lower, "message/global")) {
    if (depth >= kNestedMessageDepth) return std::nullopt;
    return body_text_at(body_after_headers(message), depth + 1);
  }
  if (!contains(lower, "text/plain") && !contains(lower, "text/html")) return std::nullopt;
  const auto body = part_body(message);
  if (!body) return std::nullopt;
  const auto decoded = transfer_decode(*body, header_value(message, "Content-Transfer-Encoding"));
  std::string text = decode_by_charset(decoded ? std::string_view(*decoded) : *body, content_type);
  if (contains(lower, "text/html")) text = strip_html_tags(text);
  if (base::is_unicode_blank(text)) return std::nullopt;
  return text;
}

std::optional<EmailAttachment> attachment_of(std::string_view part) {
  const std::string disposition = header_value(part, "Content-Disposition");
  const std::string content_type = header_value(part, "Content-Type");
  const std::string type = base::ascii_lower(content_type);
  if (!contains(base::ascii_lower(disposition), "attachment") && !type.starts_with("application/") &&
      !type.starts_with("image/"))
    return std::nullopt;
  auto name = filename_param(disposition);
  if (!name) name = filename_param(content_type);
  if (!name) return std::nullopt;
  EmailAttachment attachment;
  attachment.file_name = std::move(*name);
  attachment.content_type = content_type;
  attachment.transfer_encoding = header_value(part, "Content-Transfer-Encoding");
  attachment.body = std::string(part_body(part).value_or(""));
  return attachment;
}

std::optional<std::string> parse_imap_literal(std::string_view text) {
  const std::size_t open = text.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find('}', open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view digits = trim_unicode_space(text.substr(open + 1, close - open - 1));
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::size_t size = 0;
  for (const char c : digits) size = size * 10 + static_cast<std::size_t>(c - '0');
  std::string_view rest = text.substr(close + 1);
  if (rest.starts_with("\r\n")) rest.remove_prefix(2);
  else if (rest.starts_with('\n')) rest.remove_prefix(1);
  return base::decode_utf8_lossy(rest.substr(0, size));
}

std::optional<std::string> literal_after_key(std::string_view text, std::string_view key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = base::trim_unicode_space_start(text.substr(at + key.size()));
  if (rest.starts_with('<')) {
    const std::size_t close = rest.find('>');
    rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
  }
  return parse_imap_literal(rest);
}

std::vector<AttachmentSummary> summaries_of(const std::vector<EmailAttachment>& attachments) {
  std::vector<AttachmentSummary> summaries;
  for (std::size_t i = 0; i < attachments.size(); ++i)
    summaries.push_back({i + 1, attachments[i].file_name, attachments[i].content_type, attachments[i].body.size()});
  return summaries;
}

MailSummary summary_of(std::string uid, std::string_view headers, std::string_view body) {
  MailSummary summary;
  summary.uid = std::move(uid);
  summary.from = decode_encoded_words(header_value(headers, "From"));
  summary.subject = decode_encoded_words(header_value(headers, "Subject"));
  summary.date = header_value(headers, "Date");
  summary.preview = preview_text(body);
  summary.attachments = summaries_of(collect_attachments(body));
  return summary;
}

}  // namespace

std::string header_value(std::string_view message, std::string_view name) {
  std::string_view block = header_block(message);
  const std::string prefix = std::string(name) + ":";
  std::string value;
  bool wanted = false;
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      if (wanted) {
        value += ' ';
        value += trim_unicode_space(line);
      }
      continue;
    }
    wanted = false;
    const std::string_view trimmed = trim_unicode_space(line);
    if (trimmed.size() >= prefix.size() && base::ascii_iequals(trimmed.substr(0, prefix.size()), prefix)) {
      value = std::string(trim_unicode_space(trimmed.substr(prefix.size())));
      wanted = true;
    }
  }
  return value;
}

std::string decode_encoded_words(std::string_view text) {
  if (!contains(text, "=?")) return std::string(text);
  std::string out;
  for (;;) {
    const std::size_t start = text.find("=?");
    if (start == std::string_view::npos) {
      out += text;
      return out;
    }
    out += text.substr(0, start);
    text.remove_prefix(start);
    // The word's third "?" closes its encoding letter; the word ends at the "?=" after it.
    std::size_t end = text.size();
    std::size_t question = 1;
    for (int seen = 1; seen < 3 && question != std::string_view::npos; ++seen) question = text.find('?', question + 1);
    if (question != std::string_view::npos)
      if (const std::size_t close = text.find("?=", question + 1); close != std::string_view::npos) end = close + 2;
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);

    std::string_view inner = word;
    while (inner.starts_with("=?")) inner.remove_prefix(2);
    while (inner.ends_with("?=")) inner.remove_suffix(2);
    const std::size_t first = inner.find('?');
    if (first == std::string_view::npos) {
      out += word;
      continue;
    }
    const std::string_view tail = inner.substr(first + 1);
    const std::size_t second = tail.find('?');
    const std::string_view encoding = tail.substr(0, second);
    const std::string_view encoded = second == std::string_view::npos ? std::string_view() : tail.substr(second + 1);
    const std::string letter = base::ascii_lower(encoding);
    if (letter == "q") {
      std::string octets;
      for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '_') {
          octets += ' ';
        } else if (const auto escaped = encoded[i] == '=' ? escaped_octet(encoded, i) : std::nullopt) {
          octets += *escaped;
          i += 2;
        } else {
          octets += encoded[i];
        }
      }
      out += base::decode_utf8_lossy(octets);
    } else if (letter == "b") {
      const auto octets = secret_guard::base64_decode(encoded);
      if (octets && base::is_valid_utf8(*octets)) out += *octets;
      else out += word;
    } else {
      out += word;
    }
  }
}

std::optional<std::string> extract_body_text(std::string_view message) { return body_text_at(message, 0); }

std::string preview_text(std::string_view message) {
  if (base::is_unicode_blank(message)) return {};
  std::optional<std::string> text = extract_body_text(message);
  if (!text || base::is_unicode_blank(*text)) {
    const std::string retry = "Content-Type: text/plain; charset=utf-8\r\n\r\n" + std::string(body_after_headers(message));
    text = extract_body_text(retry);
  }
  if (!text || base::is_unicode_blank(*text))
    text = strip_html_tags(base::decode_utf8_lossy(decode_quoted_printable(body_after_headers(message))));
  return base::cut_chars(collapse_white_space(*text), 1200, "…");
}

std::vector<EmailAttachment> collect_attachments(std::string_view message) {
  const std::string content_type = header_value(message, "Content-Type");
  std::vector<EmailAttachment> attachments;
  const auto boundary = boundary_param(content_type);
  if (contains(base::ascii_lower(content_type), "multipart/") && boundary) {
    for (const std::string_view piece : split_parts(message, *boundary)) {
      const std::string piece_type = header_value(piece, "Content-Type");
      if (piece_type.empty() || contains(base::ascii_lower(piece_type), "multipart/")) continue;
      if (auto attachment = attachment_of(piece)) attachments.push_back(std::move(*attachment));
    }
    return attachments;
  }
  if (auto attachment = attachment_of(message)) attachments.push_back(std::move(*attachment));
  return attachments;
}

MailSummary message_summary(std::string_view uid, std::string_view message) {
  return summary_of(std::string(uid), header_block(message), message);
}

std::string fetch_literal(std::string_view response) {
  for (const char* key : {"BODY.PEEK[]", "BODY[]", "RFC822", "BODY.PEEK[TEXT]", "BODY[TEXT]", "BINARY.PEEK[]", "BINARY[]"})
    if (auto literal = literal_after_key(response, key); literal && !base::is_unicode_blank(*literal)) return *literal;
  std::optional<std::string> best_message, best_any;
  for (std::size_t at = response.find('{'); at != std::string_view::npos; at = response.find('{', at + 1)) {
    auto literal = parse_imap_literal(response.substr(at));
    if (!literal || literal->empty()) continue;
    std::optional<std::string>& best =
        contains(*literal, "Content-Type:") || contains(*literal, "MIME-Version:") ? best_message : best_any;
    if (!best || literal->size() >= best->size()) best = std::move(literal);
  }
  if (best_message) return *best_message;
  return best_any.value_or("");
}

std::vector<MailSummary> parse_fetch_response(std::string_view response) {
  std::vector<MailSummary> summaries;
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = response.find("* ");
    pieces.push_back(response.substr(0, at));
    if (at == std::string_view::npos) break;
    response.remove_prefix(at + 2);
  }
  for (const std::string_view piece : pieces) {
    if (!contains(piece, "FETCH")) continue;
    std::string uid = "?";
    const std::vector<std::string_view> words = base::split_unicode_space(piece);
    if (!words.empty()) uid = std::string(words.front());
    if (const std::size_t at = piece.find("UID "); at != std::string_view::npos) {
      const auto after = base::split_unicode_space(piece.substr(at + 4));
      if (!after.empty()) uid = std::string(strip_surrounding(strip_surrounding(after.front(), '('), ')'));
    }
    std::string headers = literal_after_key(piece, "HEADER.FIELDS").value_or("");
    if (headers.empty()) headers = literal_after_key(piece, "HEADER").value_or("");
    const std::string body = fetch_literal(piece);
    summaries.push_back(summary_of(std::move(uid), headers, body));
  }
  return summaries;
}

std::string format_listing(const std::vector<MailSummary>& summaries, std::size_t total, std::size_t shown,
                           std::string_view title) {
  std::string text = fmt::format("📬 {}（共 {} 封，显示 {} 封）:\n\n", title, total, shown);
  for (const MailSummary& summary : summaries) {
    text += fmt::format("--- UID {} ---\n", summary.uid);
    if (!summary.date.empty()) text += fmt::format("Date: {}\n", summary.date);
    if (!summary.from.empty()) text += fmt::format("From: {}\n", summary.from);
    if (!summary.subject.empty()) text += fmt::format("Subject: {}\n", summary.subject);
    text += summary.preview.empty() ? std::string("正文预览: （未能解析正文，可能为纯 HTML/附件邮件）\n")
                                    : fmt::format("正文预览:\n{}\n", summary.preview);
    if (!summary.attachments.empty()) {
      text += "附件:\n";
      for (const AttachmentSummary& a : summary.attachments)
        text += fmt::format("  [{}] {} · {} 字节 ({}) — 下载: download_email_attachment(uid={}, attachment={})\n", a.index,
                            a.file_name, a.size, a.content_type, summary.uid, a.index);
    }
    text += "\n";
  }
  if (text.size() > 8000) return std::string(base::prefix_bytes(text, 7999)) + "\n…内容已截断";
  return text;
}

std::expected<EmailAttachment, std::string> select_attachment(const std::vector<EmailAttachment>& attachments,
                                                             std::string_view selector) {
  const std::string_view wanted = trim_unicode_space(selector);
  if (wanted.empty()) return std::unexpected(std::string("缺少 attachment 参数（附件序号或文件名）"));
  std::string_view digits = wanted;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    const std::string_view significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    if (significant.empty()) return std::unexpected(std::string("附件序号从 1 开始"));
    const std::size_t n = significant.size() > 18 ? SIZE_MAX : std::stoull(std::string(significant));
    if (n <= attachments.size()) return attachments[n - 1];
    return std::unexpected(fmt::format("附件序号 {} 不存在（共 {} 个）", significant, attachments.size()));
  }
  const std::string lowered = base::ascii_lower(wanted);
  std::vector<const EmailAttachment*> found;
  for (const EmailAttachment& attachment : attachments)
    if (attachment_name_matches(lowered, attachment)) found.push_back(&attachment);
  if (found.empty()) return std::unexpected(fmt::format("未找到文件名包含 \"{}\" 的附件", wanted));
  if (found.size() > 1)
    return std::unexpected(fmt::format("多个附件匹配 \"{}\"，请用序号指定（1-{}）", wanted, attachments.size()));
  return *found.front();
}

std::expected<std::string, std::string> transfer_decode(std::string_view body, std::string_view transfer_encoding) {
  const std::string encoding = base::ascii_lower(trim_unicode_space(transfer_encoding));
  if (encoding == "quoted-printable") return decode_quoted_printable(body);
  if (encoding == "base64") {
    const std::string text = base::decode_utf8_lossy(body);  // outlives the words split from it
    std::string compact;
    for (const std::string_view piece : base::split_unicode_space(text)) compact += piece;
    auto octets = secret_guard::base64_decode(compact);
    if (!octets) return std::unexpected("Base64 解码失败: " + octets.error().message);
    return std::move(*octets);
  }
  return std::string(body);
}

std::string safe_filename(std::string_view name) {
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty()) return "attachment.bin";
  std::string safe;
  base::for_each_code_point(base::decode_utf8_lossy(name), [&](char32_t c) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.';
    safe += kept ? static_cast<char>(c) : '_';
  });
  return safe;
}

std::optional<std::string> text_preview(const std::filesystem::path& path, std::string_view content_type,
                                        std::string_view octets) {
  std::string extension = base::ascii_lower(path.extension().string());
  if (extension.starts_with('.')) extension.erase(0, 1);
  constexpr std::array<std::string_view, 10> kTextExtensions{"md", "txt", "csv", "json", "xml",
                                                             "yaml", "yml", "log", "html", "htm"};
  const bool text_like = std::find(kTextExtensions.begin(), kTextExtensions.end(), extension) != kTextExtensions.end() ||
                         content_type.starts_with("text/");
  if (!text_like) return std::nullopt;
  const base::DecodedText decoded = base::decode_text_auto(octets);
  return fmt::format("[{} · 文本预览]\n{}", base::display_name(decoded.encoding), base::prefix_chars(decoded.text, 8000));
}

std::string one_line(std::string_view text, std::size_t max_chars) {
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return base::cut_chars(line, max_chars, "…");
}

}  // namespace zelt::mail
