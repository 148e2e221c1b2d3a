// Records with variants: a std::variant (or a type derived from one) whose alternatives are
// declared once with their stored words. Two forms:
//
// - externally tagged: a variant without data is its word as a string; one with data is a
//   one-member object {"word": data}.
// - kind-tagged (internally tagged): one object holding a tag key ("kind", "op", ...) whose
//   text names the variant beside the variant's own keys; the tag may stand anywhere. An array
//   whose first element is the tag, followed by the variant's fields by position, is read too.
//   The members are held until the tag is known, then read as the variant's record.
//
//   struct Interval { std::uint64_t minutes = 0; };
//   struct Daily { std::uint32_t hour = 0, minute = 0; std::string tz; };
//   struct TaskSchedule : std::variant<Interval, Daily> { using variant::variant; };
//   constexpr auto record_variants(record::of<TaskSchedule>) {
//     return record::tagged<TaskSchedule>("TaskSchedule", "kind",
//         record::alt<Interval>("interval"), record::alt<Daily>("daily"));
//   }
//
// An alternative is a variant with data when it is a declared record (errors name it
// "struct variant TaskSchedule::Daily", after the record's declared name); an empty struct (or
// std::monostate) without a declaration is a variant without data. alt<A>("word", &A::value)
// declares a variant that carries one value (externally tagged only). Options, chained:
// .otherwise(i) reads every unknown word as the i-th variant (one without data) instead of
// failing; .also("word", i) is a further spelling of the i-th variant.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/record/enumeration.hpp"
#include "base/record/record_codec.hpp"

namespace zelt::record {

enum class Tagging : std::uint8_t { external, internal };

template <class A>
struct Alt {
  using type = A;
  std::string_view word;
};

template <class A, class M>
struct NewtypeAlt {
  using type = A;
  using member_type = M;
  std::string_view word;
  M A::*member;
};

template <class A>
constexpr Alt<A> alt(std::string_view word) {
  return Alt<A>{word};
}
template <class A, class M>
constexpr NewtypeAlt<A, M> alt(std::string_view word, M A::*member) {
  return NewtypeAlt<A, M>{word, member};
}

template <class V, class... A>
struct Variants {
  std::string_view name;
  Tagging tagging = Tagging::external;
  std::string_view tag;
  FieldList<A...> alts;
  std::array<std::string_view, sizeof...(A)> words;
  std::string_view unit_text = "unit";
  int fallback = -1;
  std::array<AliasWord, 4> aliases{};
  std::size_t alias_count = 0;

  // The expectation text when a variant without data is given a value that is not null on the
  // value road (default "unit").
  constexpr Variants unit_expected(std::string_view text) const {
    Variants v = *this;
    v.unit_text = text;
    return v;
  }
  // Every unknown word (or tag) reads as the variant at `index`, which must carry no data.
  constexpr Variants otherwise(std::size_t index) const {
    Variants v = *this;
    v.fallback = static_cast<int>(index);
    return v;
  }
  // A further word that reads as the variant at `index` (not listed in errors, never written).
  constexpr Variants also(std::string_view word, std::size_t index) const {
    Variants v = *this;
    v.aliases[v.alias_count++] = AliasWord{word, index};
    return v;
  }
};

template <class V, class... A>
constexpr Variants<V, A...> external(std::string_view name, A... alts) {
  return Variants<V, A...>{name, Tagging::external, {}, make_field_list(alts...), {alts.word...}};
}

template <class V, class... A>
constexpr Variants<V, A...> tagged(std::string_view name, std::string_view tag, A... alts) {
  return Variants<V, A...>{name, Tagging::internal, tag, make_field_list(alts...), {alts.word...}};
}

template <class V>
concept VariantRecord = requires { record_variants(of<V>{}); };

template <class V>
inline constexpr auto variants_of = record_variants(of<V>{});

namespace detail {

template <class... T>
std::variant<T...> variant_base(const std::variant<T...>&);
template <class V>
using variant_base_t = decltype(variant_base(std::declval<const V&>()));

enum class AltKind : std::uint8_t { unit, data, value };

template <class Alternative>
constexpr AltKind alt_kind() {
  using A = typename Alternative::type;
  if constexpr (requires { typename Alternative::member_type; }) {
    return AltKind::value;
  } else if constexpr (Record<A>) {
    return AltKind::data;
  } else {
    static_assert(std::is_empty_v<A>, "an alternative without a record declaration must be an empty struct");
    return AltKind::unit;
  }
}

template <class V>
struct VariantMeta {
  static constexpr const auto& d = variants_of<V>;
  using Alts = std::remove_cvref_t<decltype(d.alts)>;
  using Base = variant_base_t<V>;
  static constexpr std::size_t count = Alts::size;
  static_assert(count == std::variant_size_v<Base>, "declare one alternative per variant type, in order");
  static constexpr EnumInfo info{d.name, d.words, d.unit_text, d.fallback,
                                   std::span<const AliasWord>(d.aliases.data(), d.alias_count)};

  template <std::size_t I>
  using alt_t = list_element_t<I, Alts>;
  template <std::size_t I>
  static constexpr AltKind kind = alt_kind<alt_t<I>>();
};

template <class V, std::size_t I>
auto& emplace_alt(V& out) {
  using Base = typename VariantMeta<V>::Base;
  return static_cast<Base&>(out).template emplace<I>();
}

template <class V, std::size_t I>
Naming alt_naming() {
  using A = typename VariantMeta<V>::template alt_t<I>::type;
  return Naming{VariantMeta<V>::d.name, Meta<A>::name};
}

// ---- externally tagged -------------------------------------------------------------------------

template <class V, std::size_t I>
bool external_payload_text(TextReader& r, V& out, bool object_form) {
  using M = VariantMeta<V>;
  constexpr AltKind kind = M::template kind<I>;
  auto& a = emplace_alt<V, I>(out);
  if constexpr (kind == AltKind::unit) {
    (void)a;
    return !object_form || (read_unit_payload_text(r) && close_variant_text(r));
  } else {
    if (!object_form) {
      return r.fail_here(invalid_type(Found::unit_variant(), kind == AltKind::data ? "struct variant" : "newtype variant"));
    }
    bool ok;
    if constexpr (kind == AltKind::data) {
      ok = read_record_text(r, a, alt_naming<V, I>());
    } else {
      constexpr auto member = list_get<I>(M::d.alts).member;
      ok = Codec<typename M::template alt_t<I>::member_type>::read(r, a.*member);
    }
    return ok && close_variant_text(r);
  }
}

template <class V, class J, std::size_t I>
bool external_payload_node(ValueContext& c, V& out, const J* payload) {
  using M = VariantMeta<V>;
  constexpr AltKind kind = M::template kind<I>;
  auto& a = emplace_alt<V, I>(out);
  if constexpr (kind == AltKind::unit) {
    (void)a;
    return payload == nullptr || check_unit_payload(c, *payload, M::d.unit_text);
  } else {
    if (payload == nullptr) {
      return c.fail(invalid_type(Found::unit_variant(), kind == AltKind::data ? "struct variant" : "newtype variant"));
    }
    if constexpr (kind == AltKind::data) {
      using A = typename M::template alt_t<I>::type;
      const NodeKind k = node_kind(*payload);
      // A parsed value takes only the object form here; held values also the array form.
      if (k != NodeKind::object && !(k == NodeKind::array && c.road == Road::held && !Meta<A>::has_gather)) {
        return c.fail(invalid_type(node_found(c, *payload), "struct variant"));
      }
      return read_record_node(c, *payload, a, alt_naming<V, I>());
    } else {
      constexpr auto member = list_get<I>(M::d.alts).member;
      return Codec<typename M::template alt_t<I>::member_type>::read(c, *payload, a.*member);
    }
  }
}

template <class V, std::size_t... I>
constexpr auto external_text_table(std::index_sequence<I...>) {
  return std::array<bool (*)(TextReader&, V&, bool), sizeof...(I)>{&external_payload_text<V, I>...};
}
template <class V, class J, std::size_t... I>
constexpr auto external_node_table(std::index_sequence<I...>) {
  return std::array<bool (*)(ValueContext&, V&, const J*), sizeof...(I)>{&external_payload_node<V, J, I>...};
}

// ---- kind-tagged ---------------------------------------------------------------------------------

// Finds the variant named by a tag value: a string; on the held road also its position.
template <class J>
bool tag_index_node(ValueContext& c, const J& tag, const EnumInfo& info, std::size_t& index);

template <class V, class J, std::size_t I>
bool internal_from_entries(ValueContext& c, V& out, std::vector<Entry<J>>& entries) {
  using M = VariantMeta<V>;
  constexpr AltKind kind = M::template kind<I>;
  static_assert(kind != AltKind::value, "a kind-tagged variant carries a record or nothing");
  auto& a = emplace_alt<V, I>(out);
  if constexpr (kind == AltKind::unit) {
    (void)a;
    (void)entries;
    return true;
  } else {
    return read_entries(c, entries, a, alt_naming<V, I>(), false);
  }
}

template <class V, class J, std::size_t I>
bool internal_from_array(ValueContext& c, V& out, const J& array) {
  using M = VariantMeta<V>;
  constexpr AltKind kind = M::template kind<I>;
  auto& a = emplace_alt<V, I>(out);
  if constexpr (kind == AltKind::unit) {
    (void)a;
    const std::size_t rest = node_size(array) - 1;
    if (rest != 0) return c.fail(invalid_length(rest, elements_in_sequence(0)));
    return true;
  } else if constexpr (kind == AltKind::data) {
    return read_array_node(c, array, 1, a, alt_naming<V, I>());
  } else {
    return true;
  }
}

template <class V, class J, std::size_t... I>
constexpr auto internal_entries_table(std::index_sequence<I...>) {
  return std::array<bool (*)(ValueContext&, V&, std::vector<Entry<J>>&), sizeof...(I)>{&internal_from_entries<V, J, I>...};
}
template <class V, class J, std::size_t... I>
constexpr auto internal_array_table(std::index_sequence<I...>) {
  return std::array<bool (*)(ValueContext&, V&, const J&), sizeof...(I)>{&internal_from_array<V, J, I>...};
}

template <class V, class J>
bool read_internal_node(ValueContext& c, const J& v, V& out) {
  using M = VariantMeta<V>;
  const std::string_view tag = M::d.tag;
  const NodeKind kind = node_kind(v);
  const Road saved = c.road;
  if (kind == NodeKind::object) {
    if (!c.enter()) return false;
    std::vector<Entry<J>> entries;
    const J* tag_value = nullptr;
    const bool ok = for_each_member(v, [&](std::string_view key, const J& value) {
      if (key == tag) {
        if (tag_value != nullptr) return c.fail(duplicate_field(tag));
        tag_value = &value;
      } else {
        entries.push_back({key, &value, false});
      }
      return true;
    });
    if (!ok) return false;
    if (tag_value == nullptr) return c.fail(missing_field(tag));
    std::size_t index = 0;
    if (!tag_index_node(c, *tag_value, M::info, index)) return false;
    c.road = Road::held;  // the variant is read from the held members
    static constexpr auto table = internal_entries_table<V, J>(std::make_index_sequence<M::count>{});
    if (!table[index](c, out, entries)) return false;
    c.road = saved;
    c.leave();
    return true;
  }
  if (kind == NodeKind::array) {
    if (!c.enter()) return false;
    if (node_size(v) == 0) return c.fail(missing_field(tag));
    std::size_t index = 0;
    if (!tag_index_node(c, node_at(v, 0), M::info, index)) return false;
    c.road = Road::held;
    static constexpr auto table = internal_array_table<V, J>(std::make_index_sequence<M::count>{});
    if (!table[index](c, out, v)) return false;
    c.road = saved;
    c.leave();
    return true;
  }
  return c.fail(invalid_type(node_found(c, v), internally_tagged_expected(M::d.name)));
}

// Text road: the members are held (counted against the nesting budget) until the tag is known.
// Faults of the members' values are placed just after the object; at the top level of a text
// they carry no position.
bool collect_tagged_text(TextReader& r, std::string_view tag, const EnumInfo& info, std::size_t& index, Held& held, bool& from_array);

template <class V>
bool read_internal_text(TextReader& r, V& out) {
  using M = VariantMeta<V>;
  const bool top = r.at_top();
  std::size_t index = 0;
  Held held;
  bool from_array = false;
  if (!collect_tagged_text(r, M::d.tag, M::info, index, held, from_array)) return false;
  ValueContext c;
  c.road = Road::held;
  c.budget = TextReader::kNestingBudget;
  c.context = r.context;
  bool ok;
  if (from_array) {
    static constexpr auto table = internal_array_table<V, Buffered>(std::make_index_sequence<M::count>{});
    ok = table[index](c, out, held.get());
  } else {
    std::vector<Entry<Buffered>> entries = held_entries(held.get());
    static constexpr auto table = internal_entries_table<V, Buffered>(std::make_index_sequence<M::count>{});
    ok = table[index](c, out, entries);
  }
  if (ok) return true;
  if (top) return r.fail_unpositioned(std::move(c.error.message));
  return r.fail_here(std::move(c.error.message));
}

// ---- writers -----------------------------------------------------------------------------------

template <class V, std::size_t I>
void write_alt_text(TextWriter& w, const V& v) {
  using M = VariantMeta<V>;
  constexpr AltKind kind = M::template kind<I>;
  const auto& a = std::get<I>(static_cast<const typename M::Base&>(v));
  const std::string_view word = M::d.words[I];
  if constexpr (M::d.tagging == Tagging::internal) {
    w.begin_object();
    w.key(M::d.tag);
    w.string(word);
    if constexpr (kind == AltKind::data) write_members_text(w, a);
    w.end_object();
  } else if constexpr (kind == AltKind::unit) {
    w.string(word);
  } else {
    w.begin_object();
    w.key(word);
    if constexpr (kind == AltKind::data) {
      Codec<typename M::template alt_t<I>::type>::write(w, a);
    } else {
      constexpr auto member = list_get<I>(M::d.alts).member;
      Codec<typename M::template alt_t<I>::member_type>::write(w, a.*member);
    }
    w.end_object();
  }
}

template <class V, class J, std::size_t I>
void write_alt_json(J& out, const V& v) {
  using M = VariantMeta<V>;
  constexpr AltKind kind = M::template kind<I>;
  const auto& a = std::get<I>(static_cast<const typename M::Base&>(v));
  const std::string_view word = M::d.words[I];
  if constexpr (M::d.tagging == Tagging::internal) {
    make_object(out);
    set_string(add_member(out, M::d.tag), word);
    if constexpr (kind == AltKind::data) write_members_json<typename M::template alt_t<I>::type, J>(out, a);
  } else if constexpr (kind == AltKind::unit) {
    set_string(out, word);
  } else {
    make_object(out);
    J& slot = add_member(out, word);
    if constexpr (kind == AltKind::data) {
      Codec<typename M::template alt_t<I>::type>::write(slot, a);
    } else {
      constexpr auto member = list_get<I>(M::d.alts).member;
      Codec<typename M::template alt_t<I>::member_type>::write(slot, a.*member);
    }
  }
}

template <class V, std::size_t... I>
void write_variant_text(TextWriter& w, const V& v, std::index_sequence<I...>) {
  const std::size_t index = v.index();
  ((index == I ? write_alt_text<V, I>(w, v) : void()), ...);
}
template <class V, class J, std::size_t... I>
void write_variant_json(J& out, const V& v, std::index_sequence<I...>) {
  const std::size_t index = v.index();
  ((index == I ? write_alt_json<V, J, I>(out, v) : void()), ...);
}

// The readers and writers of a record with variants, instantiated where they are called.
template <class V>
struct VariantRoads {
  using M = VariantMeta<V>;
  static bool read(TextReader& r, V& out) {
    if constexpr (M::d.tagging == Tagging::internal) {
      return read_internal_text(r, out);
    } else {
      std::size_t index = 0;
      bool object_form = false;
      if (!open_variant_text(r, M::info, index, object_form)) return false;
      static constexpr auto table = external_text_table<V>(std::make_index_sequence<M::count>{});
      return table[index](r, out, object_form);
    }
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, V& out) {
    if constexpr (M::d.tagging == Tagging::internal) {
      return read_internal_node(c, v, out);
    } else {
      std::size_t index = 0;
      const J* payload = nullptr;
      if (!open_variant_node(c, v, M::info, index, payload)) return false;
      static constexpr auto table = external_node_table<V, J>(std::make_index_sequence<M::count>{});
      return table[index](c, out, payload);
    }
  }
  static void write(TextWriter& w, const V& v) {
    write_variant_text(w, v, std::make_index_sequence<M::count>{});
  }
  template <class J>
  static void write(J& out, const V& v) {
    write_variant_json<V, J>(out, v, std::make_index_sequence<M::count>{});
  }
};

}  // namespace detail

// The codec of a record with variants (compiled apart or inline, as a record: record_codec.hpp).
template <VariantRecord V>
struct Codec<V> : detail::DeclaredCodec<V, detail::VariantRoads<V>> {};

}  // namespace zelt::record
