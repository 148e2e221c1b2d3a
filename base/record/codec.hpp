// The value codecs of the record engine: for every field type, one reader per road and the two
// writers. A field type T is any type with a Codec<T>: booleans, integers of each width, f32,
// f64, strings, paths, std::optional, std::vector, std::set, std::pair (a tuple of size 2), maps from text
// (or integers) to values, generic JSON values (nlohmann::json, kept as parsed), and the declared
// records, enumerations and variants of record.hpp. A subsystem with a custom reading rule
// specialises Codec for its own type with the same four functions.
//
// Roads: a TextReader reads straight from JSON text; a ValueContext reads from a parsed value
// (nlohmann::json) or from held values (Buffered; also YAML input). Readers return false on
// failure and leave the error in the reader or context.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/record/json_node.hpp"
#include "base/record/json_reader.hpp"
#include "base/record/json_writer.hpp"
#include "base/record/read_context.hpp"
#include "base/record/read_error.hpp"

namespace zelt::record {

// The two parsed-value roads differ in a few texts and forms: held values accept `{}` as a unit
// payload, a variant position as a tag, and report a surplus array as "N elements in sequence".
enum class Road : std::uint8_t { value, held };

// What an array read as a record does with elements past the record's last positional field:
// refuse them ("invalid length N, ...") or drop them unread (TOML's rule).
enum class Surplus : std::uint8_t { refuse, drop };

// The state of one read from parsed or held values. `budget` is the nesting budget (the same
// 128 levels as text), `integer_text` the expectation text of the integer being read when it is
// not the type's own ("usize"). `surplus` holds for every depth of the read.
struct ValueContext {
  Road road = Road::value;
  Surplus surplus = Surplus::refuse;
  // Floats that messages show are written in plain decimal ("1000000000000000000000.0").
  bool plain_floats = false;
  // What defaults built at read time consult; null: the standard context.
  const ReadContext* context = nullptr;
  int budget = TextReader::kNestingBudget;
  std::string_view integer_text;
  ReadError error;

  bool fail(std::string message) {
    error.message = std::move(message);
    return false;
  }
  bool enter() {
    if (--budget == 0) return fail(std::string(syntax_text(Syntax::recursion_limit)));
    return true;
  }
  void leave() { ++budget; }
  void at_key(std::string_view key) { error.path.push_back({std::string(key), 0, false}); }
  void at_index(std::size_t i) { error.path.push_back({std::string(), i, true}); }
};

// What a message of this read names `v` as (floats as the context writes them).
template <class J>
Found node_found(const ValueContext& c, const J& v) {
  Found found = node_found(v);
  if (c.plain_floats) found.write_plain_decimal();
  return found;
}

template <class T>
struct Codec;  // no codec: the type is not a field type

// The tag through which declarations are found: record_fields(of<T>), record_words(of<T>),
// record_variants(of<T>), declared beside T in T's namespace.
template <class T>
struct of {};

// Scalar readers (codec.cpp).
bool read_bool(TextReader& r, bool& out);
bool read_string(TextReader& r, std::string& out);
bool read_unsigned(TextReader& r, std::uint64_t& out, std::uint64_t max, std::string_view expected);
bool read_signed(TextReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected);
bool read_float(TextReader& r, double& out, std::string_view expected);
bool read_null(TextReader& r);  // at 'n'
bool read_json(TextReader& r, nlohmann::json& out);
template <class J> bool read_bool(ValueContext& c, const J& v, bool& out);
template <class J> bool read_string(ValueContext& c, const J& v, std::string& out);
template <class J> bool read_unsigned(ValueContext& c, const J& v, std::uint64_t& out, std::uint64_t max, std::string_view expected);
template <class J> bool read_signed(ValueContext& c, const J& v, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected);
template <class J> bool read_float(ValueContext& c, const J& v, double& out, std::string_view expected);
template <class J> bool read_json(ValueContext& c, const J& v, nlohmann::json& out);
// Integer map keys: a decimal integer right inside the key's quotes. The text road is called at
// the opening quote and eats the key; a key that does not start with a digit or '-' fails "invalid
// value: expected key to be a number in quotes", a fraction or exponent as an invalid type, a
// number out of range as an invalid value, and other bytes after the digits "expected `\"`". The
// value road reads the key text of a parsed object by the same rules and gives the message alone.
bool read_key_unsigned(TextReader& r, std::uint64_t& out, std::uint64_t max, std::string_view expected);
bool read_key_signed(TextReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected);
bool key_unsigned(std::string_view key, std::uint64_t& out, std::uint64_t max, std::string_view expected, std::string& error);
bool key_signed(std::string_view key, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected, std::string& error);

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <>
struct Codec<bool> {
  static bool read(TextReader& r, bool& out) { return read_bool(r, out); }
  template <class J>
  static bool read(ValueContext& c, const J& v, bool& out) {
    return read_bool(c, v, out);
  }
  static void write(TextWriter& w, bool v) { w.boolean(v); }
  template <class J>
  static void write(J& out, bool v) {
    set_bool(out, v);
  }
};

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
struct Codec<T> {
  static constexpr std::string_view kName = integer_name<T>();
  static std::string_view expected(std::string_view override_text) {
    return override_text.empty() ? kName : override_text;
  }
  static bool read(TextReader& r, T& out) {
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t v = 0;
      if (!read_unsigned(r, v, std::numeric_limits<T>::max(), expected(r.integer_text))) return false;
      out = static_cast<T>(v);
    } else {
      std::int64_t v = 0;
      if (!read_signed(r, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), expected(r.integer_text))) return false;
      out = static_cast<T>(v);
    }
    return true;
  }
  template <class J>
  static bool read(ValueContext& c, const J& node, T& out) {
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t v = 0;
      if (!read_unsigned(c, node, v, std::numeric_limits<T>::max(), expected(c.integer_text))) return false;
      out = static_cast<T>(v);
    } else {
      std::int64_t v = 0;
      if (!read_signed(c, node, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), expected(c.integer_text))) return false;
      out = static_cast<T>(v);
    }
    return true;
  }
  static void write(TextWriter& w, T v) {
    if constexpr (std::is_unsigned_v<T>) {
      w.u64(v);
    } else {
      w.i64(v);
    }
  }
  template <class J>
  static void write(J& out, T v) {
    if constexpr (std::is_unsigned_v<T>) {
      set_u64(out, v);
    } else {
      set_i64(out, v);
    }
  }
};

template <>
struct Codec<double> {
  static bool read(TextReader& r, double& out) { return read_float(r, out, "f64"); }
  template <class J>
  static bool read(ValueContext& c, const J& v, double& out) {
    return read_float(c, v, out, "f64");
  }
  static void write(TextWriter& w, double v) { w.f64(v); }
  template <class J>
  static void write(J& out, double v) {
    set_f64(out, v);
  }
};

// Read as the nearest 32-bit value; written in text in its shortest 32-bit form (or widened when
// the field says so), and into a value widened exactly to 64 bits (0.72 becomes
// 0.7200000286102295).
template <>
struct Codec<float> {
  static bool read(TextReader& r, float& out) {
    double v = 0;
    if (!read_float(r, v, "f32")) return false;
    out = static_cast<float>(v);
    return true;
  }
  template <class J>
  static bool read(ValueContext& c, const J& node, float& out) {
    double v = 0;
    if (!read_float(c, node, v, "f32")) return false;
    out = static_cast<float>(v);
    return true;
  }
  static void write(TextWriter& w, float v) { w.f32(v); }
  template <class J>
  static void write(J& out, float v) {
    set_f64(out, static_cast<double>(v));
  }
};

template <>
struct Codec<std::string> {
  static bool read(TextReader& r, std::string& out) { return read_string(r, out); }
  template <class J>
  static bool read(ValueContext& c, const J& v, std::string& out) {
    return read_string(c, v, out);
  }
  static void write(TextWriter& w, const std::string& v) { w.string(v); }
  template <class J>
  static void write(J& out, const std::string& v) {
    set_string(out, v);
  }
};

// A path is its text (UTF-8).
template <>
struct Codec<std::filesystem::path> {
  static bool read(TextReader& r, std::filesystem::path& out) {
    std::string s;
    if (!read_string(r, s)) return false;
    out = std::filesystem::path(s);
    return true;
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, std::filesystem::path& out) {
    std::string s;
    if (!read_string(c, v, s)) return false;
    out = std::filesystem::path(s);
    return true;
  }
  static void write(TextWriter& w, const std::filesystem::path& v) { w.string(v.string()); }
  template <class J>
  static void write(J& out, const std::filesystem::path& v) {
    set_string(out, v.string());
  }
};

// A generic JSON value, kept as parsed (objects in ascending key order, a repeated key keeps its
// last value; from held values, infinities and NaN become null). Its nesting counts against the
// budget of the enclosing read.
template <>
struct Codec<nlohmann::json> {
  static bool read(TextReader& r, nlohmann::json& out) { return read_json(r, out); }
  template <class J>
  static bool read(ValueContext& c, const J& v, nlohmann::json& out) {
    return read_json(c, v, out);
  }
  static void write(TextWriter& w, const nlohmann::json& v) { w.json(v); }
  template <class J>
  static void write(J& out, const nlohmann::json& v) {
    assign_json(out, v);
  }
};

// null (or, in YAML, nothing) is absent; anything else is read as T.
template <class T>
struct Codec<std::optional<T>> {
  static bool read(TextReader& r, std::optional<T>& out) {
    if (r.peek_ws() == 'n') {
      if (!read_null(r)) return false;
      out.reset();
      return true;
    }
    if (!out) out.emplace();
    return Codec<T>::read(r, *out);
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, std::optional<T>& out) {
    const NodeKind kind = node_kind(v);
    if (kind == NodeKind::null || kind == NodeKind::empty) {
      out.reset();
      return true;
    }
    if (!out) out.emplace();
    return Codec<T>::read(c, v, *out);
  }
  static void write(TextWriter& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  template <class J>
  static void write(J& out, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(out, *v);
    } else {
      set_null(out);
    }
  }
};

// A sized range of values written as a JSON array, in the range's order (lists and sets).
template <class Range>
void write_items(TextWriter& w, const Range& items) {
  w.begin_array();
  for (const auto& item : items) Codec<std::ranges::range_value_t<Range>>::write(w, item);
  w.end_array();
}
template <class J, class Range>
void write_items(J& out, const Range& items) {
  make_array(out, items.size());
  for (const auto& item : items) Codec<std::ranges::range_value_t<Range>>::write(push_element(out), item);
}

// Lists keep the order of the array. From a parsed value at most 1 MiB of elements is reserved
// before the first element is read; the list grows past that as needed.
template <class T>
struct Codec<std::vector<T>> {
  static bool read(TextReader& r, std::vector<T>& out) {
    const int c = r.peek_ws();
    if (c < 0) return r.fail_next(Syntax::eof_value);
    if (c != '[') return r.fail_invalid_type("a sequence");
    if (!r.enter()) return false;
    r.eat();
    out.clear();
    bool first = true;
    while (true) {
      const TextReader::Next next = r.next_element(first);
      if (next == TextReader::Next::failed) return false;
      if (next == TextReader::Next::end) break;
      T item{};
      if (!Codec<T>::read(r, item)) {
        if (!r.error().point) r.error().point = r.pos();
        return false;
      }
      out.push_back(std::move(item));
    }
    r.eat();
    r.leave();
    return true;
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, std::vector<T>& out) {
    const NodeKind kind = node_kind(v);
    out.clear();
    if (kind == NodeKind::empty) return true;
    if (kind != NodeKind::array) return c.fail(invalid_type(node_found(c, v), "a sequence"));
    if (!c.enter()) return false;
    const std::size_t n = node_size(v);
    out.reserve(std::min<std::size_t>(n, (std::size_t{1} << 20) / sizeof(T)));
    for (std::size_t i = 0; i < n; ++i) {
      T item{};
      if (!Codec<T>::read(c, node_at(v, i), item)) {
        c.at_index(i);
        return false;
      }
      out.push_back(std::move(item));
    }
    c.leave();
    return true;
  }
  static void write(TextWriter& w, const std::vector<T>& v) { write_items(w, v); }
  template <class J>
  static void write(J& out, const std::vector<T>& v) {
    write_items(out, v);
  }
};

// Sets: a JSON array whose repeated values are held once; written in the set's order. Read through
// the list codec, so the errors (and their positions) are those of a list.
template <class T, class Compare, class Alloc>
struct Codec<std::set<T, Compare, Alloc>> {
  static bool read(TextReader& r, std::set<T, Compare, Alloc>& out) {
    std::vector<T> items;
    if (!Codec<std::vector<T>>::read(r, items)) return false;
    out = std::set<T, Compare, Alloc>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return true;
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, std::set<T, Compare, Alloc>& out) {
    std::vector<T> items;
    if (!Codec<std::vector<T>>::read(c, v, items)) return false;
    out = std::set<T, Compare, Alloc>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return true;
  }
  static void write(TextWriter& w, const std::set<T, Compare, Alloc>& v) { write_items(w, v); }
  template <class J>
  static void write(J& out, const std::set<T, Compare, Alloc>& v) {
    write_items(out, v);
  }
};

// A pair: a JSON array of exactly two values ("a tuple of size 2"). Fewer values fail with the
// invalid-length error, more with "trailing characters" on the text road and the invalid-length
// error on the value road.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  static constexpr std::string_view kExpected = "a tuple of size 2";
  static bool read(TextReader& r, std::pair<A, B>& out) {
    const int c = r.peek_ws();
    if (c < 0) return r.fail_next(Syntax::eof_value);
    if (c != '[') return r.fail_invalid_type(kExpected);
    if (!r.enter()) return false;
    r.eat();
    bool first = true;
    std::size_t count = 0;
    const auto element = [&](auto& slot) {
      switch (r.next_element(first)) {
        case TextReader::Next::failed: return false;
        case TextReader::Next::end: return r.fail(invalid_length(count, kExpected), r.pos() + 1);
        case TextReader::Next::item: break;
      }
      ++count;
      return Codec<std::remove_cvref_t<decltype(slot)>>::read(r, slot);
    };
    if (!element(out.first) || !element(out.second)) return false;
    if (!r.end_array()) return false;
    r.leave();
    return true;
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, std::pair<A, B>& out) {
    if (node_kind(v) != NodeKind::array) return c.fail(invalid_type(node_found(c, v), kExpected));
    const std::size_t n = node_size(v);
    if (n != 2) return c.fail(invalid_length(n, kExpected));
    if (!Codec<A>::read(c, node_at(v, 0), out.first)) return false;
    return Codec<B>::read(c, node_at(v, 1), out.second);
  }
  static void write(TextWriter& w, const std::pair<A, B>& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
  template <class J>
  static void write(J& out, const std::pair<A, B>& v) {
    make_array(out, 2);
    Codec<A>::write(push_element(out), v.first);
    Codec<B>::write(push_element(out), v.second);
  }
};

// Map keys: text, or integers written as their digits.
template <class K>
struct MapKey;
template <>
struct MapKey<std::string> {
  static bool read(TextReader& r, std::string& out) {
    std::string_view text;
    if (!r.parse_string(text)) return false;
    out.assign(text);
    return true;
  }
  static bool from(std::string_view key, std::string& out, std::string&) {
    out.assign(key);
    return true;
  }
  static std::string text(const std::string& k) { return k; }
};
template <class K>
  requires(std::is_integral_v<K> && !std::is_same_v<K, bool>)
struct MapKey<K> {
  static bool read(TextReader& r, K& out) {
    if constexpr (std::is_unsigned_v<K>) {
      std::uint64_t v = 0;
      if (!read_key_unsigned(r, v, std::numeric_limits<K>::max(), integer_name<K>())) return false;
      out = static_cast<K>(v);
    } else {
      std::int64_t v = 0;
      if (!read_key_signed(r, v, std::numeric_limits<K>::min(), std::numeric_limits<K>::max(), integer_name<K>())) return false;
      out = static_cast<K>(v);
    }
    return true;
  }
  static bool from(std::string_view key, K& out, std::string& error) {
    if constexpr (std::is_unsigned_v<K>) {
      std::uint64_t v = 0;
      if (!key_unsigned(key, v, std::numeric_limits<K>::max(), integer_name<K>(), error)) return false;
      out = static_cast<K>(v);
    } else {
      std::int64_t v = 0;
      if (!key_signed(key, v, std::numeric_limits<K>::min(), std::numeric_limits<K>::max(), integer_name<K>(), error)) return false;
      out = static_cast<K>(v);
    }
    return true;
  }
  static std::string text(K k) { return std::to_string(k); }
};

// A map from keys to values: a JSON object; a key repeated in a text keeps its later value.
template <class Map>
struct MapCodec {
  using K = typename Map::key_type;
  using T = typename Map::mapped_type;
  static bool read(TextReader& r, Map& out) {
    const int c = r.peek_ws();
    if (c < 0) return r.fail_next(Syntax::eof_value);
    if (c != '{') return r.fail_invalid_type("a map");
    if (!r.enter()) return false;
    r.eat();
    out.clear();
    bool first = true;
    while (true) {
      const TextReader::Next next = r.next_member(first);
      if (next == TextReader::Next::failed) return false;
      if (next == TextReader::Next::end) break;
      K key{};
      if (!MapKey<K>::read(r, key)) return false;
      if (!r.parse_colon()) return false;
      T item{};
      if (!Codec<T>::read(r, item)) return false;
      out.insert_or_assign(std::move(key), std::move(item));
    }
    r.eat();
    r.leave();
    return true;
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, Map& out) {
    out.clear();
    if (node_kind(v) != NodeKind::object) return c.fail(invalid_type(node_found(c, v), "a map"));
    if (!c.enter()) return false;
    const bool ok = for_each_member(v, [&](std::string_view key_text, const J& value) {
      K key{};
      std::string error;
      if (!MapKey<K>::from(key_text, key, error)) {
        c.at_key(key_text);
        return c.fail(std::move(error));
      }
      T item{};
      if (!Codec<T>::read(c, value, item)) {
        c.at_key(key_text);
        return false;
      }
      out.insert_or_assign(std::move(key), std::move(item));
      return true;
    });
    if (!ok) return false;
    c.leave();
    return true;
  }
  static void write(TextWriter& w, const Map& v) {
    w.begin_object();
    for (const auto& [key, item] : v) {
      w.key(MapKey<K>::text(key));
      Codec<T>::write(w, item);
    }
    w.end_object();
  }
  template <class J>
  static void write(J& out, const Map& v) {
    make_object(out);
    for (const auto& [key, item] : v) Codec<T>::write(add_member(out, MapKey<K>::text(key)), item);
  }
};

template <class K, class T, class C, class A>
struct Codec<std::map<K, T, C, A>> : MapCodec<std::map<K, T, C, A>> {};
template <class K, class T, class H, class E, class A>
struct Codec<std::unordered_map<K, T, H, E, A>> : MapCodec<std::unordered_map<K, T, H, E, A>> {};

}  // namespace zelt::record
