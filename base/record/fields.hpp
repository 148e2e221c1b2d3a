// The declaration of a record: its name and its fields in declaration order, each with its key,
// member, missing-key rule and the condition under which a writer leaves it out. See record.hpp
// for the usage.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "base/record/codec.hpp"
#include "base/record/field_list.hpp"

namespace zelt::record {

// What a missing key (or a missing element of the array form) gives.
enum class Presence : std::uint8_t {
  automatic,      // an optional field becomes absent (the array form requires it); others are required
  required,       // "missing field `key`"
  default_value,  // the value of the record's default instance (its member initialiser), or default_with()
};

// When a writer leaves the field out.
enum class Skip : std::uint8_t { never, if_none, if_empty, if_false, if_zero, if_default };

enum class FieldKind : std::uint8_t { plain, flatten, rest };

struct FieldOptions {
  Presence presence = Presence::automatic;
  Skip skip = Skip::never;
  std::array<std::string_view, 4> aliases{};
  std::size_t alias_count = 0;
  std::string_view integer_text{};
  bool reads = true;
  bool writes = true;
  bool widen_f32 = false;
};

template <class R, class M, FieldKind K = FieldKind::plain>
struct Field {
  using record_type = R;
  using member_type = M;
  static constexpr FieldKind kind = K;
  std::string_view key;
  M R::*member = nullptr;
  FieldOptions options{};
  M (*make_default)(const ReadContext&) = nullptr;  // set by default_with
  bool (*skip_test)(const M&) = nullptr;
  bool (*equal)(const M&, const M&) = nullptr;  // set by skip_if_default
};

template <class T>
concept EmptyTestable = requires(const T& v) {
  { v.empty() } -> std::convertible_to<bool>;
};

// ---- field options ---------------------------------------------------------------------------

// The key may be missing; it then takes the record default's value.
struct DefaultValue {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    o.presence = Presence::default_value;
  }
};
inline constexpr DefaultValue default_value{};

// The key must be present, even in a record declared with `defaults`.
struct Required {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    o.presence = Presence::required;
  }
};
inline constexpr Required required{};

struct SkipIfNone {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    static_assert(is_optional_v<M>, "skip_if_none needs an optional field");
    o.skip = Skip::if_none;
  }
};
inline constexpr SkipIfNone skip_if_none{};

struct SkipIfEmpty {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    static_assert(EmptyTestable<M>, "skip_if_empty needs a text, list or map field");
    o.skip = Skip::if_empty;
  }
};
inline constexpr SkipIfEmpty skip_if_empty{};

struct SkipIfFalse {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    static_assert(std::is_same_v<M, bool>, "skip_if_false needs a boolean field");
    o.skip = Skip::if_false;
  }
};
inline constexpr SkipIfFalse skip_if_false{};

struct SkipIfZero {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    static_assert(std::is_arithmetic_v<M>, "skip_if_zero needs a number field");
    o.skip = Skip::if_zero;
  }
};
inline constexpr SkipIfZero skip_if_zero{};

// Left out when equal to the record default's value.
struct SkipIfDefault {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    static_assert(std::equality_comparable<M>, "skip_if_default needs a comparable field");
    o.skip = Skip::if_default;
  }
};
inline constexpr SkipIfDefault skip_if_default{};

// A second key text that selects the same field (given together with the key, it is a duplicate).
struct Alias {
  std::string_view text;
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    o.aliases[o.alias_count++] = text;
  }
};
constexpr Alias alias(std::string_view text) { return Alias{text}; }

// An unsigned size: errors name "usize" instead of "u64".
struct Usize {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    o.integer_text = "usize";
  }
};
inline constexpr Usize usize{};

// The field is written but never read: its key is skipped like an unknown key, it takes no
// element in the array form, and it keeps its default.
struct NeverRead {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    o.reads = false;
  }
};
inline constexpr NeverRead never_read{};

struct NeverWritten {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    o.writes = false;
  }
};
inline constexpr NeverWritten never_written{};

// A single-precision field written widened to 64 bits in text as well (0.72 as
// 0.7200000286102295), for records whose writers widen before writing.
struct WidenF32 {
  template <class M>
  constexpr void apply(FieldOptions& o) const {
    o.widen_f32 = true;
  }
};
inline constexpr WidenF32 widen_f32{};

// A missing key takes make(): default_with([] { return std::string("validation"); }), or
// make(context) for a value that depends on the read's context (its clock):
// default_with([](const ReadContext& c) { return base::unix_secs_at(c.now()); }).
template <class F>
struct DefaultWith {};
template <class F>
constexpr DefaultWith<F> default_with(F) {
  static_assert(std::is_empty_v<F>, "default_with takes a lambda without captures");
  return {};
}

// Left out when test(value) holds: skip_if([](const std::vector<int>& v) { return v.size() < 2; }).
template <class F>
struct SkipIf {};
template <class F>
constexpr SkipIf<F> skip_if(F) {
  static_assert(std::is_empty_v<F>, "skip_if takes a lambda without captures");
  return {};
}

namespace detail {

template <class R, class M, FieldKind K, class O>
constexpr void apply_option(Field<R, M, K>& f, const O& option) {
  option.template apply<M>(f.options);
}
template <class R, class M, FieldKind K, class F>
constexpr void apply_option(Field<R, M, K>& f, const DefaultWith<F>&) {
  f.options.presence = Presence::default_value;
  if constexpr (std::is_invocable_v<F, const ReadContext&>) {
    f.make_default = [](const ReadContext& c) -> M { return M(F{}(c)); };
  } else {
    f.make_default = [](const ReadContext&) -> M { return M(F{}()); };
  }
}
template <class R, class M, FieldKind K>
constexpr void apply_option(Field<R, M, K>& f, const SkipIfDefault& option) {
  option.template apply<M>(f.options);
  f.equal = [](const M& a, const M& b) -> bool { return a == b; };
}
template <class R, class M, FieldKind K, class F>
constexpr void apply_option(Field<R, M, K>& f, const SkipIf<F>&) {
  f.skip_test = [](const M& v) -> bool { return F{}(v); };
}

}  // namespace detail

template <class R, class M, class... O>
constexpr Field<R, M> field(std::string_view key, M R::*member, O... options) {
  Field<R, M> f{key, member};
  (detail::apply_option(f, options), ...);
  return f;
}

// A record whose keys stand in this record's object (it has no key of its own). The parent reads
// its own keys first; the flattened record is then read from the members none of them took. A
// record with a flattened part has no array form.
template <class R, class M>
constexpr Field<R, M, FieldKind::flatten> flatten(M R::*member) {
  return Field<R, M, FieldKind::flatten>{"", member};
}

// The catch-all: an object (nlohmann::json) that keeps every member no field took, and is
// written back among the record's members.
template <class R>
constexpr Field<R, nlohmann::json, FieldKind::rest> rest(nlohmann::json R::*member) {
  return Field<R, nlohmann::json, FieldKind::rest>{"", member};
}

// ---- the record ------------------------------------------------------------------------------

// Where " at line L column C" of a missing key points: at the object's closing brace (the
// column of the brace), or just before it (the column of the byte before it).
enum class MissingPoint : std::uint8_t { at_close, before_close };
// The count in "invalid length N, expected struct X with M elements" for a short array: the
// position of the first field that has no default, or the number of elements read.
enum class LengthCount : std::uint8_t { field_position, elements_read };
// What an object member whose key is none of the record's keys (aliases count) does: it is
// skipped, or it ends the read with "unknown field `x`, expected ..." naming the field keys in
// declaration order. A record that refuses keys has no flattened part and no catch-all.
enum class UnknownKeys : std::uint8_t { skip, reject };

// Every field whose rule is automatic takes the record default's value when missing.
struct Defaults {};
inline constexpr Defaults defaults{};

struct RecordOptions {
  bool all_default = false;
  MissingPoint missing_point = MissingPoint::at_close;
  LengthCount length_count = LengthCount::field_position;
  UnknownKeys unknown_keys = UnknownKeys::skip;
};

template <class R, class... F>
struct Description {
  std::string_view name;
  FieldList<F...> fields;
  RecordOptions options{};

  constexpr Description with(MissingPoint p) const {
    Description d = *this;
    d.options.missing_point = p;
    return d;
  }
  constexpr Description with(LengthCount c) const {
    Description d = *this;
    d.options.length_count = c;
    return d;
  }
  constexpr Description with(UnknownKeys u) const {
    Description d = *this;
    d.options.unknown_keys = u;
    return d;
  }
};

template <class R, class... F>
constexpr Description<R, F...> describe(std::string_view name, F... fields) {
  static_assert((std::is_same_v<typename F::record_type, R> && ...), "every field must belong to the record");
  return Description<R, F...>{name, make_field_list(fields...)};
}

template <class R, class... F>
constexpr Description<R, F...> describe(std::string_view name, Defaults, F... fields) {
  Description<R, F...> d = describe<R>(name, fields...);
  d.options.all_default = true;
  return d;
}

// The description of `D`, a record that derives from `B` and adds nothing, as `B`'s fields and
// options under the name `name`: a request body that reads as another record but names itself in
// its messages ("struct UpsertChunkBody with 7 elements"). The field table stays `B`'s alone.
template <class D, class B, class... F>
constexpr Description<D, F...> same_fields_as(std::string_view name, const Description<B, F...>& base) {
  static_assert(std::is_base_of_v<B, D> && sizeof(D) == sizeof(B), "the record must be its base with nothing added");
  return Description<D, F...>{name, base.fields, base.options};
}

template <class R>
concept Record = std::is_class_v<R> && requires { record_fields(of<R>{}); };

template <class R>
inline constexpr auto description_of = record_fields(of<R>{});

}  // namespace zelt::record
