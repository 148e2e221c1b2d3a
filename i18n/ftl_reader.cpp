#include "i18n/ftl_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <map>

namespace zelt::i18n {
namespace {

bool is_id_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_id_char(char c) { return is_id_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

std::size_t indent_of(std::string_view line) {
  const auto pos = line.find_first_not_of(' ');
  return pos == std::string_view::npos ? line.size() : pos;
}

// Reads an identifier starting at `pos`; empty when none starts there.
std::string_view identifier_at(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  if (pos < s.size() && is_id_start(s[pos])) {
    ++pos;
    while (pos < s.size() && is_id_char(s[pos])) ++pos;
  }
  return s.substr(start, pos - start);
}

std::string quoted_excerpt(std::string_view line) {
  constexpr std::size_t kMax = 40;
  if (line.size() <= kMax) return fmt::format("`{}`", line);
  return fmt::format("`{}…`", line.substr(0, kMax));
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One physical line of a pattern as written: its text and its 1-based line number. `inline_start`
// marks the text that follows `=` on the id's own line, which takes no part in dedenting.
struct PatternLine {
  std::string_view text;
  int line = 0;
  bool inline_start = false;
};

class Reader {
 public:
  Reader(std::string_view text, std::string_view origin) : origin_(origin) { split_lines(text); }

  Result<FtlResource> read() {
    FtlResource resource;
    std::map<std::string, int, std::less<>> message_lines, term_lines;
    std::size_t i = 0;
    while (i < lines_.size()) {
      const std::string_view line = lines_[i];
      const int line_no = static_cast<int>(i) + 1;
      if (is_blank_line(line)) {
        ++i;
        continue;
      }
      if (line[0] == '#') {
        ZELT_TRY(check_comment(line, line_no));
        ++i;
        continue;
      }
      if (line[0] == ' ') return fail(line_no, "indented text outside a message");
      if (line[0] != '-' && !is_id_start(line[0]))
        return fail(line_no, fmt::format("expected a message id, found {}", quoted_excerpt(line)));

      const bool is_term = line[0] == '-';
      FtlEntry entry = ZELT_TRY(read_entry(i, is_term));
      auto& seen = is_term ? term_lines : message_lines;
      if (auto it = seen.find(entry.id); it != seen.end()) {
        return fail(entry.line, fmt::format("{} `{}{}` is already defined on line {}",
                                            is_term ? "the term" : "the message",
                                            is_term ? "-" : "", entry.id, it->second));
      }
      seen.emplace(entry.id, entry.line);
      (is_term ? resource.terms : resource.messages).push_back(std::move(entry));
    }
    return resource;
  }

 private:
  std::unexpected<Error> fail(int line_no, std::string_view what) const {
    if (origin_.empty()) return std::unexpected(Error::format("line {}: {}", line_no, what));
    return std::unexpected(Error::format("{}:{}: {}", origin_, line_no, what));
  }

  void split_lines(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines_.push_back(line);
      if (end == text.size()) break;
      start = end + 1;
    }
  }

  Result<void> check_comment(std::string_view line, int line_no) const {
    const std::size_t hashes = line.find_first_not_of('#');
    const std::size_t count = hashes == std::string_view::npos ? line.size() : hashes;
    if (count > 3) return fail(line_no, "a comment begins with one, two or three `#`");
    if (count < line.size() && line[count] != ' ')
      return fail(line_no, "a comment needs a blank after its `#`");
    return {};
  }

  // Reads the entry whose id is on line `i`, with its continuation and attribute lines; leaves `i`
  // on the first line after it.
  Result<FtlEntry> read_entry(std::size_t& i, bool is_term) {
    const std::string_view line = lines_[i];
    const int line_no = static_cast<int>(i) + 1;
    std::size_t pos = is_term ? 1 : 0;
    const std::string_view id = identifier_at(line, pos);
    if (id.empty()) return fail(line_no, fmt::format("expected a term id after `-`, found {}", quoted_excerpt(line)));
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size() || line[pos] != '=') {
      return fail(line_no, fmt::format("expected `=` after the {} id `{}`", is_term ? "term" : "message", id));
    }

    FtlEntry entry;
    entry.id = std::string(id);
    entry.line = line_no;

    // The value, then each attribute, gathers lines until the next attribute or the end of the entry.
    std::string attribute_name;
    int attribute_line = 0;
    std::vector<PatternLine> pattern{{line.substr(pos + 1), line_no, true}};
    auto finish = [&]() -> Result<void> {
      std::optional<Pattern> p = ZELT_TRY(build_pattern(pattern));
      if (attribute_line == 0) {
        entry.value = std::move(p);
        return {};
      }
      if (!p) return fail(attribute_line, fmt::format("the attribute `.{}` has no text", attribute_name));
      for (const auto& [name, existing] : entry.attributes) {
        if (name == attribute_name)
          return fail(attribute_line, fmt::format("the attribute `.{}` is already defined", attribute_name));
      }
      entry.attributes.emplace_back(attribute_name, std::move(*p));
      return {};
    };

    for (++i; i < lines_.size(); ++i) {
      const std::string_view next = lines_[i];
      const int next_no = static_cast<int>(i) + 1;
      if (is_blank_line(next)) {
        pattern.push_back({next, next_no, false});
        continue;
      }
      if (next[0] != ' ') break;
      const std::size_t indent = indent_of(next);
      const char first = next[indent];
      if (first == '.') {
        ZELT_TRY(finish());
        std::size_t apos = indent + 1;
        const std::string_view name = identifier_at(next, apos);
        if (name.empty()) return fail(next_no, "expected an attribute name after `.`");
        while (apos < next.size() && next[apos] == ' ') ++apos;
        if (apos >= next.size() || next[apos] != '=')
          return fail(next_no, fmt::format("expected `=` after the attribute name `.{}`", name));
        attribute_name = std::string(name);
        attribute_line = next_no;
        pattern = {{next.substr(apos + 1), next_no, true}};
        continue;
      }
      if (first == '[' || first == '*') {
        return fail(next_no, "variant lines (`[key]`, `*[key]`) are not supported; write one message per form");
      }
      pattern.push_back({next, next_no, false});
    }
    ZELT_TRY(finish());

    if (is_term && !entry.value) return fail(line_no, fmt::format("the term `-{}` has no value", entry.id));
    if (!entry.value && entry.attributes.empty())
      return fail(line_no, fmt::format("the message `{}` has neither a value nor attributes", entry.id));
    return entry;
  }

  // Joins the lines of one pattern: the text after `=` as it stands, the indented lines with their
  // common indentation removed, blank lines kept inside, trailing blanks dropped. Gives nothing for
  // an empty pattern.
  Result<std::optional<Pattern>> build_pattern(const std::vector<PatternLine>& lines) const {
    std::size_t common = std::string_view::npos;
    for (const auto& l : lines) {
      if (!l.inline_start && !is_blank_line(l.text)) common = std::min(common, indent_of(l.text));
    }
    std::string joined;
    std::vector<std::pair<std::size_t, int>> line_starts;  // offset in `joined` → line number
    bool started = false;
    for (const auto& l : lines) {
      std::string_view segment = l.text;
      if (l.inline_start) {
        segment.remove_prefix(std::min(segment.size(), indent_of(segment)));
        if (segment.empty()) continue;
      } else if (is_blank_line(segment)) {
        segment = {};
      } else {
        segment.remove_prefix(common);
      }
      if (!started && segment.empty()) continue;  // blank lines before the first text
      if (started) joined += '\n';
      started = true;
      line_starts.emplace_back(joined.size(), l.line);
      joined += segment;
    }
    while (!joined.empty() && (joined.back() == ' ' || joined.back() == '\n')) joined.pop_back();
    if (joined.empty()) return std::optional<Pattern>{};

    auto line_at = [&](std::size_t offset) {
      int line_no = line_starts.front().second;
      for (const auto& [start, n] : line_starts) {
        if (start <= offset) line_no = n;
      }
      return line_no;
    };
    Pattern pattern;
    ZELT_TRY(parse_elements(joined, line_at, pattern));
    return std::optional<Pattern>(std::move(pattern));
  }

  template <typename LineAt>
  Result<void> parse_elements(std::string_view s, const LineAt& line_at, Pattern& out) const {
    std::string text;
    std::size_t pos = 0;
    while (pos < s.size()) {
      const char c = s[pos];
      if (c == '}') return fail(line_at(pos), "a `}` without its `{`; write `{ \"}\" }` for a literal brace");
      if (c != '{') {
        text += c;
        ++pos;
        continue;
      }
      if (!text.empty()) out.elements.emplace_back(std::move(text));
      text.clear();
      const std::size_t open = pos++;
      Placeable p = ZELT_TRY(parse_placeable(s, pos, line_at, open));
      out.elements.emplace_back(std::move(p));
    }
    if (!text.empty()) out.elements.emplace_back(std::move(text));
    return {};
  }

  template <typename LineAt>
  Result<Placeable> parse_placeable(std::string_view s, std::size_t& pos, const LineAt& line_at,
                                    std::size_t open) const {
    auto skip_space = [&] {
      while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n')) ++pos;
    };
    auto unclosed = [&] { return fail(line_at(open), "a `{` without its closing `}`"); };
    skip_space();
    if (pos >= s.size()) return unclosed();

    Placeable p;
    const char c = s[pos];
    if (c == '$') {
      ++pos;
      p.kind = Placeable::Kind::Variable;
      p.name = std::string(identifier_at(s, pos));
      if (p.name.empty()) return fail(line_at(pos), "expected an argument name after `$`");
    } else if (c == '"') {
      p.kind = Placeable::Kind::Literal;
      ZELT_TRY(read_string_literal(s, pos, line_at, p.name));
    } else if (is_digit(c) || (c == '-' && pos + 1 < s.size() && is_digit(s[pos + 1]))) {
      p.kind = Placeable::Kind::Literal;
      const std::size_t start = pos++;
      while (pos < s.size() && is_digit(s[pos])) ++pos;
      if (pos + 1 < s.size() && s[pos] == '.' && is_digit(s[pos + 1])) {
        ++pos;
        while (pos < s.size() && is_digit(s[pos])) ++pos;
      }
      p.name = std::string(s.substr(start, pos - start));
    } else if (c == '-' || is_id_start(c)) {
      const bool term = c == '-';
      if (term) ++pos;
      p.kind = term ? Placeable::Kind::TermReference : Placeable::Kind::MessageReference;
      p.name = std::string(identifier_at(s, pos));
      if (p.name.empty()) return fail(line_at(pos), "expected a term id after `-`");
      if (pos < s.size() && s[pos] == '.') {
        ++pos;
        p.attribute = std::string(identifier_at(s, pos));
        if (p.attribute.empty()) return fail(line_at(pos), "expected an attribute name after `.`");
        if (term) return fail(line_at(pos), "a term's attribute cannot be shown as text");
      }
      skip_space();
      if (pos < s.size() && s[pos] == '(') return fail(line_at(pos), "function calls are not supported");
    } else if (c == '{') {
      return fail(line_at(pos), "a placeable inside a placeable is not supported");
    } else {
      return fail(line_at(pos), fmt::format("unexpected `{}` in a placeable", c));
    }

    skip_space();
    if (pos + 1 < s.size() && s[pos] == '-' && s[pos + 1] == '>')
      return fail(line_at(pos), "selectors (`->`) are not supported; write one message per form");
    if (pos >= s.size()) return unclosed();
    if (s[pos] != '}') return fail(line_at(pos), fmt::format("expected `}}` to close the placeable, found `{}`", s[pos]));
    ++pos;
    return p;
  }

  template <typename LineAt>
  Result<void> read_string_literal(std::string_view s, std::size_t& pos, const LineAt& line_at,
                                   std::string& out) const {
    const std::size_t open = pos++;
    while (pos < s.size() && s[pos] != '"') {
      const char c = s[pos];
      if (c == '\n') break;
      if (c != '\\') {
        out += c;
        ++pos;
        continue;
      }
      ++pos;
      if (pos >= s.size()) break;
      const char e = s[pos++];
      if (e == '\\' || e == '"') {
        out += e;
      } else if (e == 'u' || e == 'U') {
        const std::size_t digits = e == 'u' ? 4 : 6;
        const std::string_view hex = s.substr(pos, digits);
        std::uint32_t cp = 0;
        bool ok = hex.size() == digits;
        for (char h : hex) {
          cp <<= 4;
          if (h >= '0' && h <= '9') cp |= static_cast<std::uint32_t>(h - '0');
          else if (h >= 'a' && h <= 'f') cp |= static_cast<std::uint32_t>(h - 'a' + 10);
          else if (h >= 'A' && h <= 'F') cp |= static_cast<std::uint32_t>(h - 'A' + 10);
          else ok = false;
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
          return fail(line_at(pos), fmt::format("`\\{}` needs {} hexadecimal digits of a character", e, digits));
        append_utf8(out, cp);
        pos += digits;
      } else {
        return fail(line_at(pos), fmt::format("unknown escape `\\{}` in a string literal", e));
      }
    }
    if (pos >= s.size() || s[pos] != '"') return fail(line_at(open), "a string literal without its closing `\"`");
    ++pos;
    return {};
  }

  std::string_view origin_;
  std::vector<std::string_view> lines_;
};

}  // namespace

Result<FtlResource> read_ftl(std::string_view text, std::string_view origin) {
  return Reader(text, origin).read();
}

std::vector<std::string> variable_names(const Pattern& pattern) {
  std::vector<std::string> names;
  for (const auto& element : pattern.elements) {
    const auto* p = std::get_if<Placeable>(&element);
    if (p && p->kind == Placeable::Kind::Variable &&
        std::find(names.begin(), names.end(), p->name) == names.end()) {
      names.push_back(p->name);
    }
  }
  return names;
}

}  // namespace zelt::i18n
