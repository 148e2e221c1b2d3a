// The JSON text reader of the text road: a pull tokenizer over one text that record readers drive
// directly, without building a parsed value. It accepts the strict grammar (whitespace is space,
// tab, line feed and carriage return; no comments, no trailing commas, no byte-order mark), keeps
// a nesting budget of 128 (so at most 127 arrays and objects nest), and records for every fault
// the point that " at line L column C" is computed from.
//
// Every operation that can fail returns false and leaves its error in error(); the reader is not
// used again after a failure. Not thread-safe; one reader per read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/record/json_node.hpp"
#include "base/record/read_error.hpp"

namespace zelt::record {

struct ReadContext;  // read_context.hpp

struct Number {
  NodeKind kind = NodeKind::unsigned_integer;  // unsigned_integer, negative_integer or floating
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  Found found() const;
};

class TextReader {
 public:
  static constexpr int kNestingBudget = 128;

  explicit TextReader(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  std::size_t pos() const { return pos_; }

  // Skips whitespace; gives the next byte, or -1 at the end of the text.
  int peek_ws() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return -1;
  }
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void eat() { ++pos_; }

  // Failing. `fail_here` points just before the next byte, `fail_next` just after it (at the end
  // of the text both point at the end).
  bool fail(std::string message, std::size_t point);
  bool fail_here(Syntax code) { return fail(std::string(syntax_text(code)), pos_); }
  bool fail_next(Syntax code) { return fail(std::string(syntax_text(code)), pos_ < text_.size() ? pos_ + 1 : pos_); }
  bool fail_here(std::string message) { return fail(std::move(message), pos_); }
  // An error without a position (raised while reading held values of a top-level value).
  bool fail_unpositioned(std::string message);
  // The invalid-type error for the value that starts at the next byte: a scalar is read whole and
  // the point lies after it; an array or object is not entered and the point lies before it; a
  // byte that starts no value gives "expected value".
  bool fail_invalid_type(std::string_view expected);
  ReadError& error() { return error_; }

  // Nesting: call before eating '{' or '['; fails with "recursion limit exceeded".
  bool enter() {
    if (--budget_ == 0) return fail_next(Syntax::recursion_limit);
    return true;
  }
  void leave() { ++budget_; }
  bool at_top() const { return budget_ == kNestingBudget; }

  // Scalars, each called with the reader at the value's first byte (after whitespace).
  bool parse_ident(std::string_view rest);  // after eating the first letter of null/true/false
  bool parse_number(Number& out);           // at '-' or a digit
  // At the opening quote. The view stays valid until the next string is parsed.
  bool parse_string(std::string_view& out);

  // Containers, in the pattern: enter(); eat(); then next_member/next_element until `end`.
  enum class Next : std::uint8_t { item, end, failed };
  // Before a key: handles the comma and the closing brace (not eaten); at `item` the reader is at
  // the key's opening quote.
  Next next_member(bool& first);
  bool parse_colon();
  // At the closing brace (after `end`): eats it. Otherwise the fault of a surplus.
  bool end_object();
  // Before an element: at `item` the reader is at the element's first byte.
  Next next_element(bool& first);
  // After the last wanted element: the array must close here ("trailing characters" or
  // "trailing comma" otherwise). Eats the bracket.
  bool end_array();

  // Whole values: read and dropped (syntax still checked), or built.
  bool skip_value();
  bool parse_json(nlohmann::json& out);
  bool parse_held(Buffered& out);

  // After the top-level value: only whitespace may follow.
  bool finish();

  // The expectation text of the integer being read when it is not the type's own ("usize");
  // set by the record readers per field.
  std::string_view integer_text;
  // What defaults built at read time consult; null: the standard context.
  const ReadContext* context = nullptr;

 private:
  template <class Sink>
  bool parse_any(Sink& sink);
  bool parse_escape(std::string& out);
  bool hex4(std::uint16_t& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int budget_ = kNestingBudget;
  std::string scratch_;
  ReadError error_;
};

}  // namespace zelt::record
