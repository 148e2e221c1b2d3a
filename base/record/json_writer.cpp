#include "base/record/json_writer.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/record/float_text.hpp"

namespace zelt::record {

void append_json_string(std::string& out, std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default:
        if (c >= 0x20) continue;
    }
    out.append(v.substr(run, i - run));
    run = i + 1;
    if (escape != nullptr) {
      out.append(escape);
    } else {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(v.substr(run));
  out.push_back('"');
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
