// The record engine: a record is declared once, beside its type, and from that one declaration
// come its readers (JSON text, parsed JSON value, YAML) and its writers (JSON value, compact text,
// pretty text). Every reader follows the same rules and gives the same error texts.
//
// Declaring a record (in the record's own namespace, right after the type):
//
//   struct ServeLaunch {
//     std::string bind;
//     std::optional<std::filesystem::path> tls_cert;
//     bool no_openai_gateway = false;
//   };
//   constexpr auto record_fields(record::of<ServeLaunch>) {
//     return record::describe<ServeLaunch>("ServeLaunch",
//         record::field("bind", &ServeLaunch::bind),
//         record::field("tls_cert", &ServeLaunch::tls_cert, record::skip_if_none),
//         record::field("no_openai_gateway", &ServeLaunch::no_openai_gateway, record::default_value));
//   }
//
// Fields are listed in declaration order: the order keys are written in text, missing keys are
// settled, and elements of the array form are read. A missing key is, by the field's rule:
//   (none)               required for a plain field ("missing field `bind`"); absent for an
//                        optional field (which the array form still requires)
//   record::default_value the default instance's value (the member initialiser)
//   record::default_with([] { return ...; })  a value built afresh; a function taking a
//                        const ReadContext& gets the read's context (its clock): from_text,
//                        from_json and from_held take one as their last argument
//   record::required     required even under record::defaults
// describe<R>("Name", record::defaults, ...) gives every field without a rule a default.
// Writers leave a key out under skip_if_none / skip_if_empty / skip_if_false / skip_if_zero /
// skip_if_default / skip_if(pred); every other key is written (an absent optional as null).
// Further field options: alias("old_key"), usize (errors say "usize"), never_read,
// never_written, widen_f32. record::flatten(&R::part) places a record's keys in this one's
// object, record::rest(&R::extra) keeps unclaimed members in a nlohmann::json object.
// Record options: .with(record::MissingPoint::before_close), .with(record::LengthCount::elements_read).
//
// Enumerations are declared with record_words (enumeration.hpp), records with variants with
// record_variants (variant.hpp). A record read or written in many files can have its codec
// compiled once, apart (compiled_apart.hpp).
//
// Reading rules (all roads): keys matched byte for byte; unknown keys skipped; a key twice in one
// object of a text is "duplicate field `x`" (a parsed value holds each key once, the last); null
// only for optional fields; an array stands for the fields by position; the first error ends the
// read and nothing of the record is kept. Text errors end with " at line L column C"; nesting is
// limited to 127 levels on every road ("recursion limit exceeded").
//
// All functions are pure and may run on any thread. Callers of to_json/from_json include
// <nlohmann/json.hpp> themselves.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/codec.hpp"
#include "base/record/compiled_apart.hpp"
#include "base/record/enumeration.hpp"
#include "base/record/fields.hpp"
#include "base/record/record_codec.hpp"
#include "base/record/variant.hpp"

namespace zelt::record {

// Reads one whole text: the value, then only whitespace. Errors carry the position suffix. The
// text may hold any bytes (a file's content, a request body, decrypted data): a string that is not
// valid UTF-8 is "invalid unicode code point", and nesting stops at 127 levels, so this is also the
// entry point for raw bytes from outside.
template <class T>
Result<T> from_text(std::string_view text, const ReadContext& context = ReadContext::standard()) {
  TextReader r(text);
  r.context = &context;
  T out{};
  if (!Codec<T>::read(r, out) || !r.finish()) return std::unexpected(r.error().to_error(text));
  return out;
}

// Reads a value at the reader's position (for hand-written readers of enclosing records).
template <class T>
bool read_text(TextReader& r, T& out) {
  return Codec<T>::read(r, out);
}

// Reads a value from a parsed or held value within an enclosing read (for hand-written readers).
template <class T, class J>
bool read_value(ValueContext& c, const J& v, T& out) {
  return Codec<T>::read(c, v, out);
}

// Reads from a parsed JSON value. Errors carry no position.
template <class T>
Result<T> from_json(const nlohmann::json& value, const ReadContext& context = ReadContext::standard()) {
  ValueContext c;
  c.context = &context;
  T out{};
  if (!Codec<T>::read(c, value, out)) return std::unexpected(c.error.to_error());
  return out;
}

// Reads from held values (members in the order met, repeated keys kept), as flattened and
// kind-tagged records are.
template <class T>
Result<T> from_held(const Buffered& value, const ReadContext& context = ReadContext::standard()) {
  ValueContext c;
  c.context = &context;
  c.road = Road::held;
  T out{};
  if (!Codec<T>::read(c, value, out)) return std::unexpected(c.error.to_error());
  return out;
}

// The JSON value of `v`: nlohmann::json keeps object keys in ascending byte order;
// to_json<T, nlohmann::ordered_json> keeps declaration order.
template <class T, class J = nlohmann::json>
J to_json(const T& v) {
  J out;
  Codec<T>::write(out, v);
  return out;
}

template <class T>
std::string to_text(const T& v, Layout layout) {
  TextWriter w(layout);
  Codec<T>::write(w, v);
  return w.take();
}

// One line: no whitespace between tokens; keys in declaration order.
template <class T>
std::string to_text_compact(const T& v) {
  return to_text(v, Layout::compact);
}

// Indented by two spaces per level; keys in declaration order.
template <class T>
std::string to_text_pretty(const T& v) {
  return to_text(v, Layout::pretty);
}

// A generic JSON value from text or raw bytes, with the text road's grammar, messages, UTF-8
// check and nesting limit.
Result<nlohmann::json> parse_json(std::string_view text);

// The word reader of an enumeration: the variant a word names, or the unknown-variant error.
template <Enumeration E>
Result<E> from_word(std::string_view word) {
  const int i = find_word(enum_info<E>, word);
  if (i < 0) return std::unexpected(Error(unknown_variant(word, enum_info<E>.words)));
  return static_cast<E>(i);
}

}  // namespace zelt::record
