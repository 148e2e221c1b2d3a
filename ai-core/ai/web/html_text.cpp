#include "ai/web/html_text.hpp"

#include <array>

#include "base/utf8.hpp"

namespace zelt::web {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct Entity {
  std::string_view text;
  std::string_view replacement;  // empty for &nbsp;
};

constexpr std::array<Entity, 7> kEntities{{{"&amp;", "&"},
                                          {"&lt;", "<"},
                                          {"&gt;", ">"},
                                          {"&quot;", "\""},
                                          {"&#39;", "'"},
                                          {"&#x27;", "'"},
                                          {"&nbsp;", ""}}};

// The entity at `text[at]` (which is '&'), only when all of it is present.
const Entity* entity_at(std::string_view text, std::size_t at) {
  for (const Entity& e : kEntities)
    if (text.substr(at, e.text.size()) == e.text) return &e;
  return nullptr;
}

// The length of the white-space character at `text[at]`, or 0 when the character there is none.
std::size_t space_length_at(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  const base::Utf8Step step = base::decode_utf8_at(text, at);
  return step.valid && base::is_unicode_space(step.code_point) ? step.length : 0;
}

// The length of the character at `text[at]` (an ill-formed sequence counts as its bytes).
std::size_t char_length_at(std::string_view text, std::size_t at) {
  if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
  return base::decode_utf8_at(text, at).length;
}

bool prev_allows_name(std::string_view tag, std::size_t at) {
  if (at == 0) return true;
  const char p = tag[at - 1];
  if (p == '"' || p == '\'' || p == '<') return true;
  // Step back to the start of the previous character to test it for white space.
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(tag[start]) & 0xC0) == 0x80 && at - start < 4) --start;
  return space_length_at(tag, start) == at - start;
}

std::size_t skip_spaces(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const std::size_t n = space_length_at(text, at);
    if (n == 0) break;
    at += n;
  }
  return at;
}

}  // namespace

bool starts_with_ascii_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (at > text.size() || text.size() - at < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (lower(text[at + k]) != prefix[k]) return false;
  return true;
}

std::string html_to_text(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  bool in_tag = false, in_script = false, in_style = false, collapsed = false;
  const std::size_t n = html.size();
  std::size_t i = 0;
  // The closing tag of a script or style body ends it; the rest of that tag is skipped.
  const auto leave_body = [&](std::string_view closing, bool& mode) {
    if (starts_with_ascii_nocase(html, i, closing)) {
      const std::size_t close = html.find('>', i);
      i = close == std::string_view::npos ? n : close + 1;
      mode = false;
      in_tag = false;
    } else {
      ++i;
    }
  };
  while (i < n) {
    if (in_script) {
      leave_body("</script", in_script);
      continue;
    }
    if (in_style) {
      leave_body("</style", in_style);
      continue;
    }
    const char c = html[i];
    if (c == '<') {
      if (n - i >= 7 && starts_with_ascii_nocase(html, i + 1, "script"))
        in_script = true;
      else if (n - i >= 6 && starts_with_ascii_nocase(html, i + 1, "style"))
        in_style = true;
      const bool heading_end = n - i >= 4 && starts_with_ascii_nocase(html, i, "</h") &&
                               html[i + 3] >= '1' && html[i + 3] <= '6';
      static constexpr std::array<std::string_view, 8> kBreaks{
          "</p", "</div", "</article", "</section", "</br", "</tr", "</li", "<br"};
      bool breaks = heading_end;
      for (std::string_view prefix : kBreaks)
        if (!breaks && starts_with_ascii_nocase(html, i, prefix)) breaks = true;
      if (breaks) out.push_back('\n');
      in_tag = true;
      ++i;
      continue;
    }
    if (in_tag) {
      if (c == '>') in_tag = in_script = in_style = false;
      ++i;
      continue;
    }
    if (c == '&') {
      if (const Entity* e = entity_at(html, i)) {
        out.append(e->replacement.empty() ? std::string_view(" ") : e->replacement);
        i += e->text.size();
        continue;
      }
    }
    if (const std::size_t space = space_length_at(html, i); space > 0) {
      if (!collapsed) out.push_back(' ');
      collapsed = true;
      i += space;
      continue;
    }
    const std::size_t len = char_length_at(html, i);
    out.append(html.substr(i, len));
    collapsed = false;
    i += len;
  }
  return out;
}

std::string normalize_inline_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool spaced = true;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t consumed = 0;
    std::string_view written;
    bool space = false;
    if (text[i] == '&') {
      if (const Entity* e = entity_at(text, i)) {
        consumed = e->text.size();
        space = e->replacement.empty();
        written = e->replacement;
      }
    }
    if (consumed == 0) {
      if (const std::size_t s = space_length_at(text, i); s > 0) {
        consumed = s;
        space = true;
      } else {
        consumed = char_length_at(text, i);
        written = text.substr(i, consumed);
      }
    }
    if (space) {
      if (!spaced) out.push_back(' ');
      spaced = true;
    } else {
      out.append(written);
      spaced = false;
    }
    i += consumed;
  }
  return out;
}

std::optional<std::string> html_attribute_value(std::string_view tag, std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string lowered(name);
  for (char& c : lowered) c = lower(c);
  std::size_t from = 0;
  while (from + lowered.size() <= tag.size()) {
    std::size_t at = std::string_view::npos;
    for (std::size_t k = from; k + lowered.size() <= tag.size(); ++k)
      if (starts_with_ascii_nocase(tag, k, lowered)) {
        at = k;
        break;
      }
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t after = at + lowered.size();
    from = after;
    if (!prev_allows_name(tag, at)) continue;
    std::size_t p = skip_spaces(tag, after);
    if (p >= tag.size() || tag[p] != '=') continue;
    p = skip_spaces(tag, p + 1);
    if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
      const std::size_t close = tag.find(tag[p], p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(tag.substr(p + 1, close - p - 1));
    }
    std::size_t end = p;
    while (end < tag.size() && tag[end] != '>' && space_length_at(tag, end) == 0)
      end += char_length_at(tag, end);
    return std::string(tag.substr(p, end - p));
  }
  return std::nullopt;
}

}  // namespace zelt::web
