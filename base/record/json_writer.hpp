// The JSON text writer of the record writers. Two layouts:
// - compact: no whitespace at all between tokens;
// - pretty: one member or element per line, two more spaces per level, ": " between key and value,
//   `{}` and `[]` for empty containers, nothing after the last bracket.
// Strings are escaped only where JSON requires it (quote, backslash, control characters: \b \f \n
// \r \t, others as \u00xx in lower case); every other character is written as UTF-8. Floats take
// their shortest form; a value that is not finite is written as null. Writing cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/record/json_node.hpp"

namespace zelt::record {

enum class Layout : std::uint8_t { compact, pretty };

class TextWriter {
 public:
  explicit TextWriter(Layout layout) : layout_(layout) {}

  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

  void null();
  void boolean(bool v);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);
  void f32(float v);  // shortest 32-bit form, or the widened value when widen_f32() is set
  void string(std::string_view v);
  void json(const nlohmann::json& v);
  void json(const Buffered& v);
  // The members of an object value, written into the object being written (catch-all members).
  void json_members(const nlohmann::json& object);

  // Writers of fields that store single-precision values widened set this around the value.
  bool widen_f32 = false;

  std::string take() { return std::move(out_); }
  const std::string& text() const { return out_; }

 private:
  void before_value();
  void newline_indent();
  template <class J>
  void any(const J& v);

  struct Level {
    bool array;
    bool empty = true;
  };
  Layout layout_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// Appends `v` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view v);

// Exactly the text `v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)` gives, made
// faster for large strings (a model request's prompts): strings of valid UTF-8 go through the
// escaper above, which writes the same escapes; anything else through the library.
std::string compact_json_text(const nlohmann::json& v);

}  // namespace zelt::record
