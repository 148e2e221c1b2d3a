// The copy rule of configuration records. Components that keep a configuration of their own
// (sessions, sub-agents, task runs, remote bots, the web console, self-configuration and
// evaluation) work on a deep copy: nothing is shared between the copy and its source, and nothing
// is reset or dropped on the way (counters, secrets in whatever form they are held, absent optional
// values, list order).
//
// Records are plain aggregates of values, so the ordinary copy is already that deep copy. What
// could break it is a member that shares instead of owning (a shared_ptr, a raw pointer, a view):
// `holds_only_values<R>` walks a record's declared fields, down through optionals, lists, maps,
// variants and nested records, and is false when any of them is such a member. `clone_record`
// refuses at compile time a record for which it is false, so a sharing member added to any
// configuration record later stops the build instead of letting two copies alias.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/record/record.hpp"

namespace zelt::config {

namespace detail {

template <class T>
struct ValueOnly;

template <class T>
constexpr bool value_only() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_arithmetic_v<U> || std::is_enum_v<U>) {
    return true;
  } else if constexpr (std::is_pointer_v<U> || std::is_member_pointer_v<U> || std::is_reference_v<T>) {
    return false;
  } else {
    return ValueOnly<U>::value;
  }
}

template <class Fields, std::size_t... I>
constexpr bool fields_value_only(std::index_sequence<I...>) {
  return (value_only<typename record::list_element_t<I, Fields>::member_type>() && ...);
}

// Anything not listed below is taken to share (or to be unknown): extend the list, with care,
// for a new owning value type.
template <class T>
struct ValueOnly {
  static constexpr bool compute() {
    if constexpr (record::Record<T>) {
      using Fields = std::remove_cvref_t<decltype(record::description_of<T>.fields)>;
      return fields_value_only<Fields>(std::make_index_sequence<Fields::size>{});
    } else if constexpr (record::VariantRecord<T>) {
      return ValueOnly<record::detail::variant_base_t<T>>::value;
    } else {
      return std::is_empty_v<T> && std::is_class_v<T>;  // a variant without data
    }
  }
  static constexpr bool value = compute();
};

template <>
struct ValueOnly<std::string> : std::true_type {};
template <>
struct ValueOnly<std::filesystem::path> : std::true_type {};
// A JSON value owns its whole tree.
template <>
struct ValueOnly<nlohmann::json> : std::true_type {};
template <>
struct ValueOnly<nlohmann::ordered_json> : std::true_type {};
template <>
struct ValueOnly<std::monostate> : std::true_type {};
template <class T>
struct ValueOnly<std::optional<T>> : std::bool_constant<value_only<T>()> {};
template <class T, class A>
struct ValueOnly<std::vector<T, A>> : std::bool_constant<value_only<T>()> {};
template <class K, class V, class C, class A>
struct ValueOnly<std::map<K, V, C, A>> : std::bool_constant<value_only<K>() && value_only<V>()> {};
template <class K, class V, class H, class E, class A>
struct ValueOnly<std::unordered_map<K, V, H, E, A>> : std::bool_constant<value_only<K>() && value_only<V>()> {};
template <class... T>
struct ValueOnly<std::variant<T...>> : std::bool_constant<(value_only<T>() && ...)> {};

}  // namespace detail

// Whether a copy of R shares nothing with its source.
template <class R>
inline constexpr bool holds_only_values = detail::value_only<R>();

// A new record equal to `source` field by field that shares nothing with it. Pure; any thread.
template <record::Record R>
R clone_record(const R& source) {
  static_assert(holds_only_values<R>, "a member of this record shares storage; a copy would alias its source");
  return R(source);
}

}  // namespace zelt::config
