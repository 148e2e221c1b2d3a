#include "base/record/toml_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "base/file_bytes.hpp"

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
  auto impl = std::make_unique<Impl>();
  impl->text = std::string(text);
  try {
    impl->table = toml::parse(impl->text);
  } catch (const toml::parse_error& e) {
    TomlReadError error;
    error.message = std::string(e.description());
    error.position = range_of(impl->text, e.source());
    error.document = impl->text;
    return std::unexpected(std::move(error));
  }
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
