// The one-line diagnostic form of declared values, as the program shows a stored record inside a
// longer text for the user or the model: `Daily { hour: 9, minute: 5, timezone: Some("UTC") }`.
// It walks the same declarations the readers and writers use, so a record always renders alike
// and shows exactly what is stored:
//
// - a record: its declared name, then " { ", every field in declaration order as "key: value"
//   joined by ", ", then " }"; a record without fields is its name alone;
// - a record with variants: the form of the alternative it holds, under that alternative's
//   declared name; an alternative without data is its capitalised stored word alone
//   (exit_success as ExitSuccess), one carrying a single value is that name with the value in
//   parentheses;
// - an enumeration: its capitalised stored word (long_running as LongRunning);
// - an optional: None, or Some(value);
// - a text (or a path): quoted by base::append_debug_quoted, so the form never breaks a line;
// - a boolean: true or false; a whole number in decimal, a negative one with its minus;
// - a list: "[", its elements' forms joined by ", ", "]".
//
// Other field types (floats, maps, JSON values) have no form yet and fail to compile.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/debug_text.hpp"
#include "base/record/enumeration.hpp"
#include "base/record/fields.hpp"

namespace zelt::record {

template <class T>
void append_debug_form(std::string& out, const T& value);

// The diagnostic form of `value` in a fresh string.
template <class T>
std::string debug_form(const T& value) {
  std::string out;
  append_debug_form(out, value);
  return out;
}

namespace detail {

// A stored word with each part after '_' or '-' begun in capitals: "read_file" gives "ReadFile".
void append_debug_name(std::string& out, std::string_view word);
void append_debug_signed(std::string& out, std::int64_t value);
void append_debug_unsigned(std::string& out, std::uint64_t value);

template <class T>
inline constexpr bool is_debug_optional = false;
template <class T>
inline constexpr bool is_debug_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_debug_list = false;
template <class T, class A>
inline constexpr bool is_debug_list<std::vector<T, A>> = true;

template <class... T>
const std::variant<T...>& as_std_variant(const std::variant<T...>& v) {
  return v;
}

template <class R>
void append_debug_record(std::string& out, const R& value) {
  static constexpr auto d = record_fields(of<R>{});
  using Fields = std::remove_cvref_t<decltype(d.fields)>;
  out += d.name;
  if constexpr (Fields::size != 0) {
    out += " {";
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            constexpr auto& f = list_get<I>(d.fields);
            static_assert(std::remove_cvref_t<decltype(f)>::kind == FieldKind::plain,
                          "a flattened part or a catch-all has no diagnostic form");
            out += I == 0 ? " " : ", ";
            out += f.key;
            out += ": ";
            append_debug_form(out, value.*(f.member));
          }(),
          ...);
    }(std::make_index_sequence<Fields::size>{});
    out += " }";
  }
}

template <class V, std::size_t I>
void append_debug_alternative(std::string& out, const V& value) {
  static constexpr auto d = record_variants(of<V>{});
  using Alternative = list_element_t<I, std::remove_cvref_t<decltype(d.alts)>>;
  using A = typename Alternative::type;
  const A& held = std::get<I>(as_std_variant(value));
  if constexpr (requires { typename Alternative::member_type; }) {
    append_debug_name(out, d.words[I]);
    out += '(';
    append_debug_form(out, held.*(list_get<I>(d.alts).member));
    out += ')';
  } else if constexpr (requires { record_fields(of<A>{}); }) {
    append_debug_record(out, held);
  } else {
    append_debug_name(out, d.words[I]);
  }
}

template <class V, std::size_t... I>
void append_debug_variant(std::string& out, const V& value, std::index_sequence<I...>) {
  const std::size_t index = value.index();
  ((index == I ? append_debug_alternative<V, I>(out, value) : void()), ...);
}

}  // namespace detail

template <class T>
void append_debug_form(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    detail::append_debug_signed(out, value);
  } else if constexpr (std::is_integral_v<T>) {
    detail::append_debug_unsigned(out, value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    base::append_debug_quoted(out, value);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    base::append_debug_quoted(out, value.string());
  } else if constexpr (detail::is_debug_optional<T>) {
    if (!value) {
      out += "None";
    } else {
      out += "Some(";
      append_debug_form(out, *value);
      out += ')';
    }
  } else if constexpr (detail::is_debug_list<T>) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ", ";
      append_debug_form(out, value[i]);
    }
    out += ']';
  } else if constexpr (Enumeration<T>) {
    detail::append_debug_name(out, word(value));
  } else if constexpr (requires { record_variants(of<T>{}); }) {
    detail::append_debug_variant(
        out, value, std::make_index_sequence<std::variant_size_v<std::remove_cvref_t<decltype(detail::as_std_variant(value))>>>{});
  } else if constexpr (requires { record_fields(of<T>{}); }) {
    detail::append_debug_record(out, value);
  } else {
    static_assert(sizeof(T) == 0, "this type has no diagnostic form");
  }
}

}  // namespace zelt::record
