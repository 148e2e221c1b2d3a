#include "base/record/codec.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "base/record/enumeration.hpp"

namespace zelt::record {

// ---- text road ------------------------------------------------------------------------------

bool read_null(TextReader& r) {
  r.eat();
  return r.parse_ident("ull");
}

bool read_bool(TextReader& r, bool& out) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_next(Syntax::eof_value);
  if (c == 't') {
    r.eat();
    if (!r.parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    r.eat();
    if (!r.parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return r.fail_invalid_type("a boolean");
}

bool read_string(TextReader& r, std::string& out) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_next(Syntax::eof_value);
  if (c != '"') return r.fail_invalid_type("a string");
  std::string_view s;
  if (!r.parse_string(s)) return false;
  out.assign(s);
  return true;
}

namespace {

bool at_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace

bool read_unsigned(TextReader& r, std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_next(Syntax::eof_value);
  if (!at_number(c)) return r.fail_invalid_type(expected);
  Number n;
  if (!r.parse_number(n)) return false;
  switch (n.kind) {
    case NodeKind::unsigned_integer:
      if (n.u > max) return r.fail_here(invalid_value(n.found(), expected));
      out = n.u;
      return true;
    case NodeKind::negative_integer: return r.fail_here(invalid_value(n.found(), expected));
    default: return r.fail_here(invalid_type(n.found(), expected));
  }
}

bool read_signed(TextReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_next(Syntax::eof_value);
  if (!at_number(c)) return r.fail_invalid_type(expected);
  Number n;
  if (!r.parse_number(n)) return false;
  switch (n.kind) {
    case NodeKind::unsigned_integer:
      if (n.u > static_cast<std::uint64_t>(max)) return r.fail_here(invalid_value(n.found(), expected));
      out = static_cast<std::int64_t>(n.u);
      return true;
    case NodeKind::negative_integer:
      if (n.i < min) return r.fail_here(invalid_value(n.found(), expected));
      out = n.i;
      return true;
    default: return r.fail_here(invalid_type(n.found(), expected));
  }
}

bool read_float(TextReader& r, double& out, std::string_view expected) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_next(Syntax::eof_value);
  if (!at_number(c)) return r.fail_invalid_type(expected);
  Number n;
  if (!r.parse_number(n)) return false;
  switch (n.kind) {
    case NodeKind::unsigned_integer: out = static_cast<double>(n.u); break;
    case NodeKind::negative_integer: out = static_cast<double>(n.i); break;
    default: out = n.f;
  }
  return true;
}

bool read_json(TextReader& r, nlohmann::json& out) { return r.parse_json(out); }

// ---- value roads ----------------------------------------------------------------------------

template <class J>
bool read_bool(ValueContext& c, const J& v, bool& out) {
  if (node_kind(v) != NodeKind::boolean) return c.fail(invalid_type(node_found(c, v), "a boolean"));
  out = node_bool(v);
  return true;
}

template <class J>
bool read_string(ValueContext& c, const J& v, std::string& out) {
  if (node_kind(v) != NodeKind::string) return c.fail(invalid_type(node_found(c, v), "a string"));
  out = node_string(v);
  return true;
}

template <class J>
bool read_unsigned(ValueContext& c, const J& v, std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  switch (node_kind(v)) {
    case NodeKind::unsigned_integer: {
      const std::uint64_t n = node_u64(v);
      if (n > max) return c.fail(invalid_value(Found::unsigned_integer(n), expected));
      out = n;
      return true;
    }
    case NodeKind::negative_integer: return c.fail(invalid_value(Found::signed_integer(node_i64(v)), expected));
    default: return c.fail(invalid_type(node_found(c, v), expected));
  }
}

template <class J>
bool read_signed(ValueContext& c, const J& v, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) {
  switch (node_kind(v)) {
    case NodeKind::unsigned_integer: {
      const std::uint64_t n = node_u64(v);
      if (n > static_cast<std::uint64_t>(max)) return c.fail(invalid_value(Found::unsigned_integer(n), expected));
      out = static_cast<std::int64_t>(n);
      return true;
    }
    case NodeKind::negative_integer: {
      const std::int64_t n = node_i64(v);
      if (n < min) return c.fail(invalid_value(Found::signed_integer(n), expected));
      out = n;
      return true;
    }
    default: return c.fail(invalid_type(node_found(c, v), expected));
  }
}

template <class J>
bool read_float(ValueContext& c, const J& v, double& out, std::string_view expected) {
  switch (node_kind(v)) {
    case NodeKind::unsigned_integer:
    case NodeKind::negative_integer:
    case NodeKind::floating: out = node_f64(v); return true;
    default: return c.fail(invalid_type(node_found(c, v), expected));
  }
}

template <class J>
bool read_json(ValueContext& c, const J& v, nlohmann::json& out) {
  // A value built in memory may nest without limit; it is refused before it is copied, so that
  // neither the copy nor a later reader can exhaust the stack.
  if (!node_depth_within(v, c.budget - 1)) return c.fail(std::string(syntax_text(Syntax::recursion_limit)));
  if (node_kind(v) == NodeKind::empty) {
    out = nullptr;
    return true;
  }
  assign_json(out, v);
  return true;
}

namespace {

// At a key's opening quote: eats it; the key must go on with a digit or a minus sign.
bool open_number_key(TextReader& r) {
  r.eat();
  const int c = r.peek();
  if (c == '-' || (c >= '0' && c <= '9')) return true;
  return r.fail_here(std::string("invalid value: expected key to be a number in quotes"));
}

bool close_number_key(TextReader& r) {
  if (r.peek() != '"') return r.fail_next(Syntax::expected_double_quote);
  r.eat();
  return true;
}

// The value road's key: the key text read between quotes by the text road's rules, so that both
// roads refuse the same keys with the same message.
template <class Read>
bool key_from_text(std::string_view key, std::string& error, Read read) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted += '"';
  quoted += key;
  quoted += '"';
  TextReader r(quoted);
  if (read(r)) {
    if (r.pos() == quoted.size()) return true;
    error = std::string(syntax_text(Syntax::expected_double_quote));
    return false;
  }
  error = r.error().message;
  return false;
}

}  // namespace

bool read_key_unsigned(TextReader& r, std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  return open_number_key(r) && read_unsigned(r, out, max, expected) && close_number_key(r);
}

bool read_key_signed(TextReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) {
  return open_number_key(r) && read_signed(r, out, min, max, expected) && close_number_key(r);
}

bool key_unsigned(std::string_view key, std::uint64_t& out, std::uint64_t max, std::string_view expected, std::string& error) {
  return key_from_text(key, error, [&](TextReader& r) { return read_key_unsigned(r, out, max, expected); });
}

bool key_signed(std::string_view key, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected, std::string& error) {
  return key_from_text(key, error, [&](TextReader& r) { return read_key_signed(r, out, min, max, expected); });
}

// ---- enumerations and externally tagged variants --------------------------------------------

int find_word(const EnumInfo& info, std::string_view word) {
  for (std::size_t i = 0; i < info.words.size(); ++i) {
    if (info.words[i] == word) return static_cast<int>(i);
  }
  for (const AliasWord& alias : info.aliases) {
    if (alias.word == word) return static_cast<int>(alias.index);
  }
  return info.fallback;
}

namespace {

bool lookup_text(TextReader& r, const EnumInfo& info, std::string_view word, std::size_t& index) {
  const int i = find_word(info, word);
  if (i < 0) return r.fail_here(unknown_variant(word, info.words));
  index = static_cast<std::size_t>(i);
  return true;
}

bool lookup_node(ValueContext& c, const EnumInfo& info, std::string_view word, std::size_t& index) {
  const int i = find_word(info, word);
  if (i < 0) return c.fail(unknown_variant(word, info.words));
  index = static_cast<std::size_t>(i);
  return true;
}

}  // namespace

bool open_variant_text(TextReader& r, const EnumInfo& info, std::size_t& index, bool& object_form) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_next(Syntax::eof_value);
  if (c == '"') {
    std::string_view word;
    if (!r.parse_string(word)) return false;
    object_form = false;
    return lookup_text(r, info, word, index);
  }
  if (c != '{') return r.fail_next(Syntax::expected_value);
  if (!r.enter()) return false;
  r.eat();
  // The key step follows the object reader's own syntax errors, so a broken one-key object reads
  // the same whether a record or an enumeration stands there.
  const int k = r.peek_ws();
  if (k < 0) return r.fail_next(Syntax::eof_object);
  if (k == '}') return r.fail_next(Syntax::expected_value);
  if (k != '"') return r.fail_next(Syntax::key_must_be_string);
  std::string_view word;
  if (!r.parse_string(word)) return false;
  if (!lookup_text(r, info, word, index)) return false;
  object_form = true;
  return r.parse_colon();
}

bool close_variant_text(TextReader& r) {
  const int c = r.peek_ws();
  if (c == '}') {
    r.eat();
    r.leave();
    return true;
  }
  // A second member: the comma is the character not allowed here, and the point lies after it.
  if (c < 0) return r.fail_here(Syntax::eof_object);
  return r.fail_next(Syntax::expected_value);
}

bool read_unit_payload_text(TextReader& r) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_next(Syntax::eof_value);
  if (c == 'n') return read_null(r);
  return r.fail_invalid_type("unit");
}

bool read_enum(TextReader& r, const EnumInfo& info, std::size_t& index) {
  bool object_form = false;
  if (!open_variant_text(r, info, index, object_form)) return false;
  if (!object_form) return true;
  return read_unit_payload_text(r) && close_variant_text(r);
}

template <class J>
bool open_variant_node(ValueContext& c, const J& v, const EnumInfo& info, std::size_t& index, const J*& payload) {
  switch (node_kind(v)) {
    case NodeKind::string:
      payload = nullptr;
      return lookup_node(c, info, node_string(v), index);
    case NodeKind::object: {
      if (node_size(v) != 1) return c.fail(invalid_value(Found::map(), "map with a single key"));
      bool ok = true;
      for_each_member(v, [&](std::string_view key, const J& value) {
        ok = lookup_node(c, info, key, index);
        payload = &value;
        return false;
      });
      return ok;
    }
    default: return c.fail(invalid_type(node_found(c, v), "string or map"));
  }
}

template <class J>
bool check_unit_payload(ValueContext& c, const J& payload, std::string_view unit_text) {
  const NodeKind kind = node_kind(payload);
  if (kind == NodeKind::null || kind == NodeKind::empty) return true;
  // Held values also take an empty object for a variant without data.
  if (c.road == Road::held) {
    if (kind == NodeKind::object && node_size(payload) == 0) return true;
    return c.fail(invalid_type(node_found(c, payload), "unit"));
  }
  return c.fail(invalid_type(node_found(c, payload), unit_text));
}

template <class J>
bool read_enum(ValueContext& c, const J& v, const EnumInfo& info, std::size_t& index) {
  const J* payload = nullptr;
  if (!open_variant_node(c, v, info, index, payload)) return false;
  return payload == nullptr || check_unit_payload(c, *payload, info.unit_text);
}

#define ZELT_RECORD_CODEC_INSTANCES(J)                                                                           \
  template bool read_bool<J>(ValueContext&, const J&, bool&);                                                    \
  template bool read_string<J>(ValueContext&, const J&, std::string&);                                           \
  template bool read_unsigned<J>(ValueContext&, const J&, std::uint64_t&, std::uint64_t, std::string_view);      \
  template bool read_signed<J>(ValueContext&, const J&, std::int64_t&, std::int64_t, std::int64_t,               \
                               std::string_view);                                                                \
  template bool read_float<J>(ValueContext&, const J&, double&, std::string_view);                               \
  template bool read_json<J>(ValueContext&, const J&, nlohmann::json&);                                          \
  template bool read_enum<J>(ValueContext&, const J&, const EnumInfo&, std::size_t&);                            \
  template bool open_variant_node<J>(ValueContext&, const J&, const EnumInfo&, std::size_t&, const J*&);        \
  template bool check_unit_payload<J>(ValueContext&, const J&, std::string_view);

ZELT_RECORD_CODEC_INSTANCES(nlohmann::json)
ZELT_RECORD_CODEC_INSTANCES(Buffered)
#undef ZELT_RECORD_CODEC_INSTANCES

}  // namespace zelt::record
