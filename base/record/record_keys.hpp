// Key matchers: a key text to the field position it names. Stores that read a record without the
// record engine (a YAML workflow pack, a visitor over a parsed object) use them, so they match
// exactly the keys the record's own readers match: the whole text, byte for byte, case included,
// no trimming, no aliases.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::record {

// The position of `key` in `keys` (0-based), or keys.size() ("other") when it is none of them.
inline std::size_t key_position(std::span<const std::string_view> keys, std::string_view key) {
  return static_cast<std::size_t>(std::ranges::find(keys, key) - keys.begin());
}

// The keys of a record declared with the record engine, in declaration order.
template <Record R>
constexpr auto declared_keys() {
  return apply_list(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
      description_of<R>.fields);
}

// The field position a key names in a declared record, or the number of its fields.
template <Record R>
std::size_t field_position(std::string_view key) {
  static constexpr auto keys = declared_keys<R>();
  return key_position(keys, key);
}

// The position of a stored variant name of a declared record with variants, or the
// unknown-variant error listing every name in order.
template <VariantRecord V>
Result<std::size_t> variant_position(std::string_view name) {
  static constexpr auto& words = variants_of<V>.words;
  const std::size_t i = key_position(words, name);
  if (i == words.size()) return std::unexpected(Error(unknown_variant(name, words)));
  return i;
}

}  // namespace zelt::record
