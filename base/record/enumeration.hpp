// Enumerations stored as words. An enumeration is declared once by its name and its words in the
// order of its enumerators (which must be 0, 1, 2, ...):
//
//   enum class TaskProfile { Standard, LongRunning };
//   constexpr auto record_words(record::of<TaskProfile>) {
//     return record::words<TaskProfile>("TaskProfile", "standard", "long_running");
//   }
//
// Read from a JSON string holding the word, or from a one-member object whose key is the word and
// whose value is null; matched byte for byte. Written as the word. Options, chained:
//   .unit_expected("unit variant")  the expectation text when the object's value is not null on
//                                   the value road (default "unit")
//   .otherwise(E::Other)           every unknown word reads as this variant (never fails)
//   .also("older_word", E::X)      a further spelling that reads as E::X (not listed in errors)
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "base/record/codec.hpp"

namespace zelt::record {

struct AliasWord {
  std::string_view word;
  std::size_t index = 0;
};

// The runtime view of an enumeration's words, shared by the readers of enumerations and of
// externally tagged variants.
struct EnumInfo {
  std::string_view name;
  std::span<const std::string_view> words;
  std::string_view unit_text = "unit";
  int fallback = -1;
  std::span<const AliasWord> aliases;
};

// Index of `word`, the fallback for an unknown word, or -1.
int find_word(const EnumInfo& info, std::string_view word);

// Readers (codec.cpp). The object form's payload must be null.
bool read_enum(TextReader& r, const EnumInfo& info, std::size_t& index);
template <class J> bool read_enum(ValueContext& c, const J& v, const EnumInfo& info, std::size_t& index);

// The opening of an externally tagged value: a string (payload none) or a one-member object whose
// key names the variant; on the text road the reader then stands at the payload, on the value
// roads `payload` points at it. close_variant_text() ends the object form.
bool open_variant_text(TextReader& r, const EnumInfo& info, std::size_t& index, bool& object_form);
bool close_variant_text(TextReader& r);
bool read_unit_payload_text(TextReader& r);
template <class J>
bool open_variant_node(ValueContext& c, const J& v, const EnumInfo& info, std::size_t& index, const J*& payload);
template <class J> bool check_unit_payload(ValueContext& c, const J& payload, std::string_view unit_text);

template <class E, std::size_t N>
struct Words {
  std::string_view name;
  std::array<std::string_view, N> words;
  std::string_view unit_text = "unit";
  int fallback = -1;
  std::array<AliasWord, 8> aliases{};
  std::size_t alias_count = 0;

  constexpr Words unit_expected(std::string_view text) const {
    Words w = *this;
    w.unit_text = text;
    return w;
  }
  constexpr Words otherwise(E variant) const {
    Words w = *this;
    w.fallback = static_cast<int>(variant);
    return w;
  }
  constexpr Words also(std::string_view word, E variant) const {
    Words w = *this;
    w.aliases[w.alias_count++] = AliasWord{word, static_cast<std::size_t>(variant)};
    return w;
  }
};

template <class E, class... S>
constexpr Words<E, sizeof...(S)> words(std::string_view name, S... spelling) {
  static_assert(std::is_enum_v<E>, "words<E> declares an enumeration");
  return Words<E, sizeof...(S)>{name, {std::string_view(spelling)...}};
}

template <class E>
concept Enumeration = std::is_enum_v<E> && requires { record_words(of<E>{}); };

template <class E>
inline constexpr auto words_of = record_words(of<E>{});

template <class E>
inline constexpr EnumInfo enum_info{words_of<E>.name, words_of<E>.words, words_of<E>.unit_text, words_of<E>.fallback,
                                    std::span<const AliasWord>(words_of<E>.aliases.data(), words_of<E>.alias_count)};

// The stored word of a value.
template <Enumeration E>
constexpr std::string_view word(E value) {
  return words_of<E>.words[static_cast<std::size_t>(value)];
}

template <Enumeration E>
struct Codec<E> {
  static bool read(TextReader& r, E& out) {
    std::size_t i = 0;
    if (!read_enum(r, enum_info<E>, i)) return false;
    out = static_cast<E>(i);
    return true;
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, E& out) {
    std::size_t i = 0;
    if (!read_enum(c, v, enum_info<E>, i)) return false;
    out = static_cast<E>(i);
    return true;
  }
  static void write(TextWriter& w, E v) { w.string(word(v)); }
  template <class J>
  static void write(J& out, E v) {
    set_string(out, word(v));
  }
};

}  // namespace zelt::record
