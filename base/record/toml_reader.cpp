#include "base/record/toml_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "base/file_bytes.hpp"
#include "base/utf8.hpp"

namespace zelt::record {
namespace {

constexpr std::string_view kDateTimeKey = "$__toml_private_datetime";

template <class T>
std::string streamed(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

bool before(const toml::source_position& a, const toml::source_position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// The parser keeps table entries sorted by key; the readers take them as written.
void convert(const toml::node& node, Buffered& out) {
  switch (node.type()) {
    case toml::node_type::table: {
      const toml::table& table = *node.as_table();
      std::vector<std::pair<const toml::key*, const toml::node*>> entries;
      entries.reserve(table.size());
      for (auto&& [key, value] : table) entries.emplace_back(&key, &value);
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return before(a.first->source().begin, b.first->source().begin); });
      out = Buffered::object();
      for (const auto& [key, value] : entries) convert(*value, add_held_member(out, std::string(key->str())));
      return;
    }
    case toml::node_type::array: {
      const toml::array& array = *node.as_array();
      out = Buffered::array();
      for (const toml::node& element : array) {
        out.emplace_back(nullptr);
        convert(element, out.back());
      }
      return;
    }
    case toml::node_type::string: out = node.as_string()->get(); return;
    case toml::node_type::integer: out = node.as_integer()->get(); return;
    case toml::node_type::floating_point: out = node.as_floating_point()->get(); return;
    case toml::node_type::boolean: out = node.as_boolean()->get(); return;
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: {
      std::string text;
      if (const auto* d = node.as_date()) text = streamed(d->get());
      if (const auto* t = node.as_time()) text = streamed(t->get());
      if (const auto* dt = node.as_date_time()) text = streamed(dt->get());
      out = Buffered::object();
      add_held_member(out, std::string(kDateTimeKey)) = std::move(text);
      return;
    }
    case toml::node_type::none: break;
  }
  out = nullptr;
}

// Byte offset of a parser position (1-based line, 1-based column counted in characters).
std::size_t byte_offset(std::string_view text, const toml::source_position& p) {
  std::size_t i = 0;
  for (toml::source_index line = 1; line < p.line && i < text.size(); ++i) {
    if (text[i] == '\n') ++line;
  }
  for (toml::source_index column = 1; column < p.column && i < text.size(); ++column) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

std::optional<TomlRange> range_of(std::string_view text, const toml::source_region& region) {
  if (region.begin.line == 0) return std::nullopt;
  TomlRange r;
  r.begin = byte_offset(text, region.begin);
  r.end = region.end.line == 0 ? r.begin : std::max(r.begin, byte_offset(text, region.end));
  return r;
}

// toml++ 3.3 tests characters for white space with a table that has holes: for U+00A1-U+0499,
// U+2C5E-U+3057 (U+3000 excepted) and U+FB26-U+FEFE it runs into a branch its compiler was told
// is unreachable, which is undefined behaviour. It tests every character outside strings and
// comments, the character after a backslash in a multi-line basic string and the ones its
// line-ending backslash skips, and, when a value is malformed, whatever follows it up to the next
// separator, strings included.
bool in_whitespace_table_hole(char32_t c) {
  return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x3057 && c != 0x3000) || (c >= 0xFB26 && c <= 0xFEFE);
}

// The white space of toml++: the ASCII blanks and line breaks and its non-ASCII horizontal table.
bool is_toml_whitespace(char32_t c) {
  return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r') || c == 0xA0 || c == 0x1680 || c == 0x180E ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// Where a text holds characters of the holes: the first one that toml++ tests on every road
// (outside strings and comments, or where a multi-line basic string tests), and the ones inside
// strings and comments, which it tests only on its way to reporting a malformed value.
struct HoleCharacters {
  std::optional<TomlRange> refused;
  std::vector<TomlRange> quoted;
};

// Follows comments and strings as TOML writes them. Where a malformed text makes toml++ read them
// otherwise, the text does not parse, and the trial parse without the quoted holes says so first.
HoleCharacters find_hole_characters(std::string_view text) {
  enum class State { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral };
  constexpr std::string_view kTripleQuote = "\"\"\"";
  constexpr std::string_view kTripleApostrophe = "'''";
  HoleCharacters found;
  State state = State::Plain;
  // In a basic string: after a backslash; in a multi-line one also while its line ending skips
  // white space.
  bool escaped = false, skipping = false;
  const auto starts = [&](std::size_t at, std::string_view what) { return text.substr(at).starts_with(what); };
  // A closing triple quote with up to two quotes before it that still belong to the string.
  const auto close_multi = [&](std::size_t& at, char quote) {
    std::size_t run = 0;
    while (at + run < text.size() && text[at + run] == quote && run < 5) ++run;
    at += run - 1;
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    char32_t code_point = static_cast<unsigned char>(c);
    std::size_t length = 1;
    if ((code_point & 0x80) != 0) {
      const base::Utf8Step step = base::decode_utf8_at(text, at);
      code_point = step.code_point;  // U+FFFD for a malformed sequence, which the parser refuses
      length = step.length;
    }
    const TomlRange here{at, at + length};
    at += length - 1;
    if (in_whitespace_table_hole(code_point)) {
      if (state == State::Plain || (state == State::MultiBasic && (escaped || skipping))) {
        found.refused = here;
        return found;
      }
      found.quoted.push_back(here);
    }
    switch (state) {
      case State::Plain:
        if (c == '#') {
          state = State::Comment;
        } else if (c == '"') {
          state = starts(here.begin, kTripleQuote) ? State::MultiBasic : State::Basic;
          if (state == State::MultiBasic) at += 2;
        } else if (c == '\'') {
          state = starts(here.begin, kTripleApostrophe) ? State::MultiLiteral : State::Literal;
          if (state == State::MultiLiteral) at += 2;
        }
        break;
      case State::Comment:
        if (c == '\n') state = State::Plain;
        break;
      case State::Basic:
        if (escaped) escaped = false;  // the escaped character, a quote or a backslash included
        else if (c == '\\') escaped = true;
        else if (c == '"' || c == '\n') state = State::Plain;
        break;
      case State::Literal:
        if (c == '\'' || c == '\n') state = State::Plain;
        break;
      case State::MultiLiteral:
        if (starts(here.begin, kTripleApostrophe)) {
          close_multi(at, '\'');
          state = State::Plain;
        }
        break;
      case State::MultiBasic:
        if (escaped) {
          escaped = false;
          skipping = is_toml_whitespace(code_point);
          break;
        }
        if (skipping && is_toml_whitespace(code_point)) break;
        skipping = false;
        if (c == '\\') {
          escaped = true;
        } else if (starts(here.begin, kTripleQuote)) {
          close_multi(at, '"');
          state = State::Plain;
        }
        break;
    }
  }
  return found;
}

// `text` with each of `ranges` (characters of two or three bytes) replaced by a letter of the same
// length outside the holes, so that the parser finds the same structure at the same places.
std::string without_holes(std::string_view text, const std::vector<TomlRange>& ranges) {
  std::string copy(text);
  for (const TomlRange& range : ranges)
    copy.replace(range.begin, range.end - range.begin, range.end - range.begin == 2 ? "\u04D0" : "\u4E00");
  return copy;
}

// toml::parse, its fault a TomlReadError with `document` attached.
std::expected<toml::table, TomlReadError> parse_table(const std::string& text, std::string_view document) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    TomlReadError error;
    error.message = std::string(e.description());
    error.position = range_of(text, e.source());
    error.document = std::string(document);
    return std::unexpected(std::move(error));
  }
}


// The key an "unknown field" message names ("unknown field `k`, expected ...").
std::optional<std::string> unknown_field_key(std::string_view message) {
  constexpr std::string_view lead = "unknown field `";
  if (!message.starts_with(lead)) return std::nullopt;
  const std::size_t end = message.rfind("`, expected ");
  if (end == std::string_view::npos || end < lead.size()) return std::nullopt;
  return std::string(message.substr(lead.size(), end - lead.size()));
}

std::size_t digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) n /= 10, ++d;
  return d;
}

}  // namespace

struct TomlDocument::Impl {
  std::string text;
  toml::table table;
  Buffered root;
};

TomlDocument::TomlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TomlDocument::TomlDocument(TomlDocument&&) noexcept = default;
TomlDocument& TomlDocument::operator=(TomlDocument&&) noexcept = default;
TomlDocument::~TomlDocument() = default;

std::string_view TomlDocument::text() const { return impl_->text; }

TomlValue TomlDocument::root() const { return TomlValue(this, &impl_->root, {}); }

std::expected<TomlDocument, TomlReadError> TomlDocument::parse(std::string_view text) {
  const HoleCharacters holes = find_hole_characters(text);
  if (holes.refused) {
    TomlReadError error;
    const base::Utf8Step step = base::decode_utf8_at(text, holes.refused->begin);
    error.message = fmt::format("the character U+{:04X} cannot be read here; write it inside a quoted string",
                                static_cast<std::uint32_t>(step.code_point));
    error.position = holes.refused;
    error.document = std::string(text);
    return std::unexpected(std::move(error));
  }
  // A text that does not parse is reported from the copy without the quoted holes (the same
  // places, the same message); only a text that parses reaches the parser as it is.
  if (!holes.quoted.empty()) {
    if (auto trial = parse_table(without_holes(text, holes.quoted), text); !trial)
      return std::unexpected(std::move(trial).error());
  }
  auto impl = std::make_unique<Impl>();
  impl->text = std::string(text);
  auto table = parse_table(impl->text, impl->text);
  if (!table) return std::unexpected(std::move(table).error());
  impl->table = std::move(*table);
  convert(impl->table, impl->root);
  return TomlDocument(std::move(impl));
}

TomlReadError TomlDocument::describe(const std::vector<PathStep>& prefix, const ReadError& error) const {
  TomlReadError out;
  out.message = error.message;
  // The engine's path runs from the failing value outwards.
  std::vector<PathStep> path = prefix;
  path.insert(path.end(), error.path.rbegin(), error.path.rend());
  for (auto it = error.path.rbegin(); it != error.path.rend(); ++it) {
    if (!it->is_index) out.key_path.push_back(it->key);
  }

  const toml::node* node = &impl_->table;
  bool moved = false;
  for (const PathStep& step : path) {
    const toml::node* next = nullptr;
    if (step.is_index) {
      if (const auto* array = node->as_array(); array != nullptr && step.index < array->size()) next = array->get(step.index);
    } else if (const auto* table = node->as_table(); table != nullptr) {
      next = table->get(step.key);
    }
    if (next == nullptr) break;  // inside a date-time: its own node is the place
    node = next;
    moved = true;
  }
  // An unknown key points at itself; anything else at the value read (the root table itself has
  // no place of its own).
  if (const auto key = unknown_field_key(error.message)) {
    if (const auto* table = node->as_table()) {
      if (auto it = table->find(*key); it != table->end()) {
        out.position = range_of(impl_->text, it->first.source());
        return out;
      }
    }
  }
  if (moved) out.position = range_of(impl_->text, node->source());
  return out;
}

std::optional<TomlValue> TomlValue::get(std::string_view key) const {
  if (!value_->is_object()) return std::nullopt;
  for (auto it = value_->begin(); it != value_->end(); ++it) {
    if (it.key() == key) {
      std::vector<PathStep> path = path_;
      path.push_back({std::string(key), 0, false});
      return TomlValue(doc_, &it.value(), std::move(path));
    }
  }
  return std::nullopt;
}

Held TomlValue::copy() const {
  Held out;
  out.get() = *value_;
  return out;
}

TomlReadError TomlValue::describe(const ReadError& error) const { return doc_->describe(path_, error); }

std::string TomlReadError::report() const {
  std::string out;
  bool shown = false;
  if (position && document) {
    const std::string_view text = *document;
    const std::size_t at = std::min(position->begin, text.size());
    const std::size_t newline = text.substr(0, at).rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::size_t line_number = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
    std::size_t line_end = text.find('\n', at);
    if (line_end == std::string_view::npos) line_end = text.size();
    std::string_view line = text.substr(line_start, line_end - line_start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Characters before the position, or bytes when the position stands on a multi-byte one.
    std::size_t column = 0;
    if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0x80) != 0) {
      column = at - line_start + 1;
    } else {
      for (std::size_t i = line_start; i < at; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
      }
      ++column;
    }
    const std::size_t width = digits(line_number);
    const std::size_t carets = std::max<std::size_t>(1, std::min(position->end - std::min(position->end, at), line.size()));
    out += fmt::format("TOML parse error at line {}, column {}\n", line_number, column);
    out += std::string(width + 1, ' ') + "|\n";
    out += fmt::format("{} | {}\n", line_number, line);
    out += std::string(width + 1, ' ') + "|" + std::string(column, ' ') + std::string(carets, '^') + "\n";
    shown = true;
  }
  out += message;
  out += '\n';
  if (!shown && !key_path.empty()) {
    std::string joined;
    for (const auto& key : key_path) {
      if (!joined.empty()) joined += '.';
      joined += key;
    }
    out += fmt::format("in `{}`\n", joined);
  }
  return out;
}

std::expected<std::optional<std::string>, TomlReadError> read_toml_text(const std::filesystem::path& file) {
  Result<std::optional<std::string>> text = base::read_file_bytes(file);
  if (!text)
    return std::unexpected(TomlReadError{fmt::format("cannot read {}: {}", file.string(), text.error().message), {}, {}, {}});
  return std::move(*text);
}

}  // namespace zelt::record
