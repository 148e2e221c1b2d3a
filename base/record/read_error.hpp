// The error of a record read and the one builder of every reader message text. Readers on every
// road (JSON text, parsed JSON value, held values, YAML) build their messages here, so the same
// fault always reads the same way: "invalid type: integer `5`, expected a string",
// "missing field `bind`", "duplicate field `kind`", "unknown variant `x`, expected `a` or `b`".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zelt::record {

// Syntax faults of JSON text. Their texts are fixed; see syntax_text().
enum class Syntax : std::uint8_t {
  eof_value,
  eof_object,
  eof_list,
  eof_string,
  expected_colon,
  expected_double_quote,
  expected_object_comma_or_end,
  expected_list_comma_or_end,
  expected_ident,
  expected_value,
  key_must_be_string,
  trailing_comma,
  trailing_characters,
  invalid_escape,
  invalid_unicode_code_point,
  lone_leading_surrogate,
  unexpected_end_of_hex_escape,
  control_character,
  invalid_number,
  number_out_of_range,
  recursion_limit,
};

// "EOF while parsing a value", "expected `:`", "recursion limit exceeded", ...
std::string_view syntax_text(Syntax code);

// What a reader met where it expected something else, as the messages name it: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map",
// "unit variant".
class Found {
 public:
  static Found null() { return Found(Kind::null); }
  static Found boolean(bool v);
  static Found unsigned_integer(std::uint64_t v);
  static Found signed_integer(std::int64_t v);
  static Found floating(double v);
  // The text is copied into the description; invalid UTF-8 is shown with replacement characters.
  static Found string(std::string_view v);
  static Found sequence() { return Found(Kind::sequence); }
  static Found map() { return Found(Kind::map); }
  static Found unit_variant() { return Found(Kind::unit_variant); }

  // A float is then shown in plain decimal with at least one digit after the point
  // ("1000000000000000000000.0", "0.0000001"); "inf", "-inf" and "NaN" stay as they are.
  void write_plain_decimal() { plain_decimal_ = true; }

  std::string text() const;

 private:
  enum class Kind : std::uint8_t { null, boolean, unsigned_integer, signed_integer, floating, string, sequence, map, unit_variant };
  explicit Found(Kind k) : kind_(k) {}
  Kind kind_;
  bool boolean_ = false;
  std::uint64_t unsigned_ = 0;
  std::int64_t signed_ = 0;
  double floating_ = 0;
  bool plain_decimal_ = false;
  std::string string_;
};

std::string invalid_type(const Found& found, std::string_view expected);
std::string invalid_value(const Found& found, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// `words` in declaration order: "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view word, std::span<const std::string_view> words);
// "unknown field `key`, expected ..." with `keys` (the record's field keys in declaration order)
// listed as unknown_variant lists words; "unknown field `key`, there are no fields" for none.
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);

// Expectation texts of records and variants.
std::string struct_expected(std::string_view name);                                    // "struct X"
std::string struct_variant_expected(std::string_view enumeration, std::string_view variant);  // "struct variant E::V"
// "struct X with 3 elements" (" element" for one); `expected` is one of the two texts above.
std::string with_elements(std::string_view expected, std::size_t count);
std::string elements_in_sequence(std::size_t count);  // "2 elements in sequence", "1 element in sequence"
std::string internally_tagged_expected(std::string_view name);  // "internally tagged enum X"
std::string variant_index_expected(std::size_t count);  // "variant index 0 <= i < 7"

// One step of the path to the value where a read failed (used by the YAML road's messages).
struct PathStep {
  std::string key;  // empty for an array index
  std::size_t index = 0;
  bool is_index = false;
};

// The failure of one read: the message, and for reads from text the byte offset that the
// position suffix " at line L column C" is computed from (the column counts the bytes of the
// line that lie before `point`). `path` lists the steps from the failing value outwards.
struct ReadError {
  std::string message;
  std::optional<std::size_t> point;
  std::vector<PathStep> path;

  // "a.b[2].c" from the outermost step inwards; empty at the root.
  std::string path_text() const;
  // The message with " at line L column C" appended when `point` is set; `text` is the input the
  // point refers to.
  Error to_error(std::string_view text = {}) const;
};

// Line and column (both as the messages print them) of a byte offset in `text`.
struct LineColumn {
  std::size_t line = 1;
  std::size_t column = 0;
};
LineColumn line_column(std::string_view text, std::size_t point);

}  // namespace zelt::record
