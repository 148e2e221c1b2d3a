#include "ai/remote/md_adapt.hpp"

#include <vector>

#include "base/utf8.hpp"

namespace zelt::remote {
namespace {

std::u32string to_chars(std::string_view text) {
  std::u32string out;
  base::for_each_code_point(base::decode_utf8_lossy(text), [&](char32_t c) { out.push_back(c); });
  return out;
}

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) base::append_utf8(out, c);
  return out;
}

std::u32string_view trim_chars(std::u32string_view chars) {
  while (!chars.empty() && base::is_unicode_space(chars.front())) chars.remove_prefix(1);
  while (!chars.empty() && base::is_unicode_space(chars.back())) chars.remove_suffix(1);
  return chars;
}

bool starts_with(std::u32string_view chars, std::size_t at, std::u32string_view prefix) {
  return chars.size() >= at + prefix.size() && chars.substr(at, prefix.size()) == prefix;
}

bool allowed_link_address(std::string_view address) {
  for (std::string_view scheme : {"http://", "https://", "tg://", "mailto:"})
    if (address.starts_with(scheme)) return true;
  return false;
}

void append_text_char(std::string& out, char32_t c, MarkdownTarget target) {
  if (target == MarkdownTarget::TelegramHtml) {
    if (c == U'&') return out.append("&amp;"), void();
    if (c == U'<') return out.append("&lt;"), void();
    if (c == U'>') return out.append("&gt;"), void();
  }
  base::append_utf8(out, c);
}

void render_inline(std::string& out, std::u32string_view chars, MarkdownTarget target);

void wrap_chars(std::string& out, std::u32string_view content, char tag, MarkdownTarget target) {
  const bool html = target == MarkdownTarget::TelegramHtml;
  if (html) out.append({'<', tag, '>'});
  render_inline(out, content, target);
  if (html) out.append({'<', '/', tag, '>'});
}

void render_code_span(std::string& out, std::u32string_view content, MarkdownTarget target) {
  if (target == MarkdownTarget::PlainText) return out.append(to_utf8(content)), void();
  out += "<code>" + escape_html(to_utf8(content)) + "</code>";
}

// The italic span opened by a single '*' at `i`: up to the first later '*' not preceded by
// white space, on the same line. Returns the closing position, or nothing.
std::optional<std::size_t> italic_close(std::u32string_view chars, std::size_t i) {
  if (i + 1 >= chars.size() || chars[i + 1] == U'*' || base::is_unicode_space(chars[i + 1])) return std::nullopt;
  for (std::size_t j = i + 2; j < chars.size(); ++j) {
    if (chars[j] == U'\n') return std::nullopt;
    if (chars[j] == U'*' && !base::is_unicode_space(chars[j - 1])) return j;
  }
  return std::nullopt;
}

// A link "[label](address)" starting at `i`: renders it and returns the position after it.
std::optional<std::size_t> render_link(std::string& out, std::u32string_view chars, std::size_t i,
                                       MarkdownTarget target) {
  std::size_t close = i + 1;
  while (close < chars.size() && chars[close] != U']') {
    if (chars[close] == U'\n') return std::nullopt;
    ++close;
  }
  if (close + 1 >= chars.size() || chars[close + 1] != U'(') return std::nullopt;
  std::size_t end = close + 2;
  while (end < chars.size() && chars[end] != U')') {
    if (chars[end] == U'\n') return std::nullopt;
    ++end;
  }
  if (end >= chars.size()) return std::nullopt;
  const auto label = chars.substr(i + 1, close - i - 1);
  const auto address = to_utf8(trim_chars(chars.substr(close + 2, end - close - 2)));
  if (!allowed_link_address(address)) {
    render_inline(out, label, target);
  } else if (target == MarkdownTarget::TelegramHtml) {
    out += "<a href=\"" + escape_html(address) + "\">";
    render_inline(out, label, target);
    out += "</a>";
  } else {
    render_inline(out, label, target);
    out += " (" + address + ")";
  }
  return end + 1;
}

void render_inline(std::string& out, std::u32string_view chars, MarkdownTarget target) {
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t c = chars[i];
    if (c == U'`') {
      if (auto span = find_delimited_span(chars, i, U"`")) {
        render_code_span(out, span->content, target);
        i = span->next;
        continue;
      }
    }
    if (c == U'$') {
      if (auto span = find_delimited_span(chars, i, U"$$")) {
        render_inline_math(out, to_utf8(span->content), target);
        i = span->next;
        continue;
      }
      if (auto span = find_delimited_span(chars, i, U"$");
          span && span->content.find(U'\n') == std::u32string::npos) {
        render_inline_math(out, to_utf8(span->content), target);
        i = span->next;
        continue;
      }
    }
    if (starts_with(chars, i, U"\\(")) {
      if (auto close = chars.find(U"\\)", i + 2); close != std::u32string_view::npos) {
        render_inline_math(out, to_utf8(chars.substr(i + 2, close - i - 2)), target);
        i = close + 2;
        continue;
      }
    }
    bool wrapped = false;
    for (auto [delimiter, tag] : {std::pair{U"**", 'b'}, std::pair{U"__", 'b'}, std::pair{U"~~", 's'}}) {
      if (auto span = find_delimited_span(chars, i, delimiter)) {
        wrap_chars(out, span->content, tag, target);
        i = span->next;
        wrapped = true;
        break;
      }
    }
    if (wrapped) continue;
    if (c == U'*') {
      if (auto close = italic_close(chars, i)) {
        wrap_chars(out, chars.substr(i + 1, *close - i - 1), 'i', target);
        i = *close + 1;
        continue;
      }
    }
    if (c == U'[') {
      if (auto next = render_link(out, chars, i, target)) {
        i = *next;
        continue;
      }
    }
    append_text_char(out, c, target);
    ++i;
  }
}

// The lines of `text`: split at line feeds, a carriage return before a line feed dropped, no
// line after a final line feed.
std::vector<std::u32string> split_lines(std::string_view text) {
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    if (!has_feed) end = text.size();
    auto line = text.substr(start, end - start);
    if (has_feed && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(to_chars(line));
    start = end + 1;
  }
  return lines;
}

std::u32string_view drop_trailing_cr(std::u32string_view line) {
  while (line.ends_with(U'\r')) line.remove_suffix(1);
  return line;
}

// The run of at least three backticks or tildes a fence line opens with: its character and
// length.
std::optional<std::pair<char32_t, std::size_t>> fence_run(std::u32string_view line) {
  line = drop_trailing_cr(line);
  if (line.empty() || (line[0] != U'`' && line[0] != U'~')) return std::nullopt;
  std::size_t n = 0;
  while (n < line.size() && line[n] == line[0]) ++n;
  if (n < 3) return std::nullopt;
  return std::pair{line[0], n};
}

bool closes_fence(std::u32string_view line, char32_t fence, std::size_t length) {
  line = drop_trailing_cr(line);
  std::size_t n = 0;
  while (n < line.size() && line[n] == fence) ++n;
  return n >= length && trim_chars(line.substr(n)).empty();
}

void start_block(std::string& out) {
  if (!out.empty() && !out.ends_with('\n')) out += '\n';
}

void write_code_block(std::string& out, std::string_view info, const std::string& code, MarkdownTarget target) {
  start_block(out);
  if (target == MarkdownTarget::PlainText) {
    out += "```";
    out += info;
    out += '\n';
    out += code;
    if (!code.ends_with('\n')) out += '\n';
    out += "```\n";
    return;
  }
  const auto language = fence_language_token(info);
  if (language.empty())
    out += "<pre>" + escape_html(code) + "</pre>";
  else
    out += "<pre><code class=\"language-" + language + "\">" + escape_html(code) + "</code></pre>";
  out += '\n';
}

void write_display_math(std::string& out, std::u32string_view formula, MarkdownTarget target) {
  start_block(out);
  const auto text = to_utf8(trim_chars(formula));
  out += target == MarkdownTarget::PlainText ? text : "<pre>" + escape_html(text) + "</pre>";
  out += '\n';
}

std::string inline_of(std::u32string_view chars, MarkdownTarget target) {
  std::string out;
  render_inline(out, chars, target);
  return out;
}

// A heading's text: after 1 to 6 '#', trimmed and not empty.
std::optional<std::u32string_view> heading_text(std::u32string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == U'#') ++n;
  if (n < 1 || n > 6) return std::nullopt;
  const auto rest = trim_chars(line.substr(n));
  if (rest.empty()) return std::nullopt;
  return rest;
}

// The text of a numbered item "12. text".
std::optional<std::u32string_view> numbered_item_text(std::u32string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] >= U'0' && line[n] <= U'9') ++n;
  if (n == 0 || !starts_with(line, n, U". ")) return std::nullopt;
  return line.substr(n + 2);
}

}  // namespace

std::optional<DelimitedSpan> find_delimited_span(std::u32string_view chars, std::size_t position,
                                                 std::u32string_view delimiter) {
  if (delimiter.empty() || !starts_with(chars, position, delimiter)) return std::nullopt;
  const auto open_end = position + delimiter.size();
  const auto close = chars.find(delimiter, open_end);
  if (close == std::u32string_view::npos || close == open_end) return std::nullopt;
  return DelimitedSpan{std::u32string(chars.substr(open_end, close - open_end)), close + delimiter.size()};
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void wrap_inline_tag(std::string& out, std::string_view enclosed, char tag, MarkdownTarget target) {
  wrap_chars(out, to_chars(enclosed), tag, target);
}

void render_inline_math(std::string& out, std::string_view formula, MarkdownTarget target) {
  const auto trimmed = base::trim_unicode_space(formula);
  if (target == MarkdownTarget::PlainText)
    out += trimmed;
  else
    out += "<code>" + escape_html(trimmed) + "</code>";
}

std::string fence_language_token(std::string_view info) {
  std::size_t n = 0;
  auto token_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '_';
  };
  while (n < info.size() && token_char(info[n])) ++n;
  return std::string(info.substr(0, n));
}

std::string adapt_markdown_inline(std::string_view line, MarkdownTarget target) {
  return inline_of(to_chars(line), target);
}

std::string adapt_markdown(std::string_view text, MarkdownTarget target) {
  const bool html = target == MarkdownTarget::TelegramHtml;
  const auto lines = split_lines(text);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::u32string_view line = lines[i];
    if (auto fence = fence_run(line)) {
      const auto info = to_utf8(trim_chars(drop_trailing_cr(line).substr(fence->second)));
      std::string code;
      std::size_t j = i + 1;
      for (; j < lines.size() && !closes_fence(lines[j], fence->first, fence->second); ++j) {
        if (j > i + 1) code += '\n';
        code += to_utf8(lines[j]);
      }
      write_code_block(out, info, code, target);
      i = j;  // the closing line (or the end) is consumed
      continue;
    }
    const auto trimmed = trim_chars(line);
    const std::u32string_view closer = trimmed == U"$$" ? U"$$" : trimmed == U"\\[" ? U"\\]" : U"";
    if (!closer.empty()) {
      std::u32string formula;
      std::size_t j = i + 1;
      for (; j < lines.size() && trim_chars(lines[j]) != closer; ++j) {
        if (j > i + 1) formula += U'\n';
        formula += lines[j];
      }
      write_display_math(out, formula, target);
      i = j;
      continue;
    }
    if (trimmed.size() >= 4 && ((trimmed.starts_with(U"$$") && trimmed.ends_with(U"$$")) ||
                                (trimmed.starts_with(U"\\[") && trimmed.ends_with(U"\\]")))) {
      write_display_math(out, trimmed.substr(2, trimmed.size() - 4), target);
      continue;
    }
    if (trimmed.empty()) {
      out += '\n';
    } else if (auto heading = heading_text(trimmed)) {
      out += html ? "<b>" + inline_of(*heading, target) + "</b>" : inline_of(*heading, target);
      out += '\n';
    } else if (trimmed.size() > 1 && (starts_with(trimmed, 0, U"- ") || starts_with(trimmed, 0, U"* ") ||
                                      starts_with(trimmed, 0, U"+ "))) {
      out += "• " + inline_of(trimmed.substr(2), target) + "\n";
    } else if (auto item = numbered_item_text(trimmed)) {
      out += "• " + inline_of(*item, target) + "\n";
    } else if (trimmed.size() > 1 && starts_with(trimmed, 0, U"> ")) {
      const auto rest = inline_of(trimmed.substr(2), target);
      out += html ? "<blockquote>" + rest + "</blockquote>" : "| " + rest;
      out += '\n';
    } else {
      out += inline_of(line, target) + "\n";
    }
  }
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

}  // namespace zelt::remote
