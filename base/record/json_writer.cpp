#include "base/record/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/byte_words.hpp"
#include "base/record/float_text.hpp"
#include "base/utf8.hpp"

namespace zelt::record {

namespace {

// The bytes JSON requires escaped: the quote, the backslash and the control characters.
constexpr auto kJsonEscaped = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

// The index of the first byte of `v` from `from` on that must be escaped, or v.size(). Prompts
// are long runs of plain text with an escape here and there, so the runs are crossed a word at a
// time.
std::size_t next_json_escape(std::string_view v, std::size_t from) {
  std::size_t i = from;
  for (; v.size() - i >= base::kWordBytes; i += base::kWordBytes) {
    const std::uint64_t word = base::load_word(v.data() + i);
    const std::uint64_t marks =
        base::bytes_below(word, 0x20) | base::bytes_equal(word, '"') | base::bytes_equal(word, '\\');
    if (marks != 0) return i + base::first_marked_byte(marks);
  }
  while (i < v.size() && !kJsonEscaped[static_cast<unsigned char>(v[i])]) ++i;
  return i;
}

}  // namespace

void append_json_string(std::string& out, std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = next_json_escape(v, 0); i < v.size(); i = next_json_escape(v, run)) {
    const auto c = static_cast<unsigned char>(v[i]);
    out.append(v.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(v.data() + run, v.size() - run);
  out.push_back('"');
}

namespace {

void append_library_text(std::string& out, const nlohmann::json& v) {
  out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_compact(std::string& out, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (base::is_valid_utf8(it.key()))
          append_json_string(out, it.key());
        else
          append_library_text(out, nlohmann::json(it.key()));
        out.push_back(':');
        append_compact(out, it.value());
      }
      out.push_back('}');
      return;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : v) {
        if (!first) out.push_back(',');
        first = false;
        append_compact(out, element);
      }
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::string: {
      const auto& text = v.get_ref<const std::string&>();
      if (base::is_valid_utf8(text))
        append_json_string(out, text);
      else
        append_library_text(out, v);
      return;
    }
    default: append_library_text(out, v); return;
  }
}

}  // namespace

std::string compact_json_text(const nlohmann::json& v) {
  std::string out;
  append_compact(out, v);
  return out;
}

void TextWriter::newline_indent() {
  out_.push_back('\n');
  out_.append(levels_.size() * 2, ' ');
}

void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (layout_ == Layout::pretty) newline_indent();
}

void TextWriter::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back({false});
}

void TextWriter::key(std::string_view key) {
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (layout_ == Layout::pretty) newline_indent();
  append_json_string(out_, key);
  out_.append(layout_ == Layout::pretty ? ": " : ":");
  after_key_ = true;
}

void TextWriter::end_object() {
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty && layout_ == Layout::pretty) newline_indent();
  out_.push_back('}');
}

void TextWriter::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back({true});
}

void TextWriter::end_array() {
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty && layout_ == Layout::pretty) newline_indent();
  out_.push_back(']');
}

void TextWriter::null() {
  before_value();
  out_.append("null");
}

void TextWriter::boolean(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
}

void TextWriter::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out_.append(buf, end);
}

void TextWriter::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out_.append(buf, end);
}

void TextWriter::f64(double v) {
  before_value();
  if (!std::isfinite(v)) {
    out_.append("null");
  } else {
    append_f64(out_, v);
  }
}

void TextWriter::f32(float v) {
  before_value();
  if (!std::isfinite(v)) {
    out_.append("null");
  } else if (widen_f32) {
    append_f64(out_, static_cast<double>(v));
  } else {
    append_f32(out_, v);
  }
}

void TextWriter::string(std::string_view v) {
  before_value();
  append_json_string(out_, v);
}

template <class J>
void TextWriter::any(const J& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        any(it.value());
      }
      end_object();
      return;
    case nlohmann::detail::value_t::array:
      begin_array();
      for (const auto& element : v) any(element);
      end_array();
      return;
    case nlohmann::detail::value_t::string: string(v.template get_ref<const std::string&>()); return;
    case nlohmann::detail::value_t::boolean: boolean(v.template get<bool>()); return;
    case nlohmann::detail::value_t::number_unsigned: u64(v.template get<std::uint64_t>()); return;
    case nlohmann::detail::value_t::number_integer: i64(v.template get<std::int64_t>()); return;
    case nlohmann::detail::value_t::number_float: f64(v.template get<double>()); return;
    default: null(); return;
  }
}

void TextWriter::json(const nlohmann::json& v) { any(v); }
void TextWriter::json(const Buffered& v) { any(v); }

void TextWriter::json_members(const nlohmann::json& object) {
  if (!object.is_object()) return;
  for (auto it = object.begin(); it != object.end(); ++it) {
    key(it.key());
    any(it.value());
  }
}

}  // namespace zelt::record
