// A fixed list of values of different types for the record engine's declarations: the fields of a
// record and the alternatives of a record with variants. It is a plain aggregate, built without
// constructors, so a record of a hundred fields costs the compiler little; std::tuple's
// constructor constraints grow with the square of its length and once dominated every file that
// declared a large record.
#pragma once

#include <cstddef>
#include <utility>

namespace zelt::record {
namespace detail {

template <std::size_t I, class T>
struct ListLeaf {
  T value;
};

template <class Indices, class... T>
struct ListBase;
template <std::size_t... I, class... T>
struct ListBase<std::index_sequence<I...>, T...> : ListLeaf<I, T>... {};

template <std::size_t I, class T>
constexpr const T& leaf_value(const ListLeaf<I, T>& leaf) {
  return leaf.value;
}
template <std::size_t I, class T>
T leaf_type(const ListLeaf<I, T>&);

}  // namespace detail

template <class... T>
struct FieldList : detail::ListBase<std::index_sequence_for<T...>, T...> {
  static constexpr std::size_t size = sizeof...(T);
};

template <class... T>
constexpr FieldList<T...> make_field_list(const T&... values) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return FieldList<T...>{{detail::ListLeaf<I, T>{values}...}};
  }(std::index_sequence_for<T...>{});
}

// The element at position I.
template <std::size_t I, class... T>
constexpr const auto& list_get(const FieldList<T...>& list) {
  return detail::leaf_value<I>(list);
}

// The type of the element at position I of a FieldList type.
template <std::size_t I, class List>
using list_element_t = decltype(detail::leaf_type<I>(std::declval<const List&>()));

// fn(element0, element1, ...), as std::apply does for a tuple.
template <class Fn, class... T>
constexpr decltype(auto) apply_list(Fn&& fn, const FieldList<T...>& list) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    return std::forward<Fn>(fn)(list_get<I>(list)...);
  }(std::index_sequence_for<T...>{});
}

}  // namespace zelt::record
