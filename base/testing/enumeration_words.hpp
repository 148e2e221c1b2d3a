// Test helper: checks an enumeration's word table against the stored words it must hold, in order.
// Every word reads from text as a JSON string and as the one-key object {"word": null} and is
// written back as itself; the first word in another case and the first word with a trailing blank
// both fail with the unknown-variant error that lists the words in order. Header-only; for the
// tests of the libraries that own enumerations.
#pragma once

#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/record/record.hpp"

namespace zelt::testing {

// The expected part of the unknown-variant error, written out independently of the engine.
inline std::string expected_words_text(const std::vector<std::string>& words) {
  std::string out;
  if (words.size() >= 3) out = "one of ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += words.size() == 2 ? " or " : ", ";
    out += "`" + words[i] + "`";
  }
  return out;
}

template <record::Enumeration E>
void expect_enumeration_words(std::initializer_list<std::string_view> stored) {
  const std::vector<std::string> words(stored.begin(), stored.end());
  const auto& table = record::words_of<E>.words;
  SCOPED_TRACE(std::string(record::words_of<E>.name));
  ASSERT_EQ(std::vector<std::string>(table.begin(), table.end()), words);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const E variant = static_cast<E>(i);
    for (const std::string& text : {"\"" + words[i] + "\"", "{\"" + words[i] + "\":null}"}) {
      auto read = record::from_text<E>(text);
      ASSERT_TRUE(read) << text << ": " << read.error().message;
      EXPECT_EQ(*read, variant) << text;
    }
    EXPECT_EQ(record::to_text_compact(variant), "\"" + words[i] + "\"");
  }
  // "Auto" becomes "auto", "zh" becomes "ZH".
  std::string other_case = words[0];
  const bool lower = std::isupper(static_cast<unsigned char>(other_case[0])) != 0;
  for (char& c : other_case) c = static_cast<char>(lower ? std::tolower(static_cast<unsigned char>(c)) : std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& wrong : {other_case, words[0] + " "}) {
    const std::string message = "unknown variant `" + wrong + "`, expected " + expected_words_text(words);
    auto read = record::from_text<E>("\"" + wrong + "\"");
    ASSERT_FALSE(read) << wrong;
    EXPECT_EQ(read.error().message, message + " at line 1 column " + std::to_string(wrong.size() + 2));
  }
}

// For enumerations whose variants may carry content (std::variant records): "#<index>" of the
// variant read from `text`, or the error.
template <class V>
std::string variant_read_result(std::string_view text) {
  auto read = record::from_text<V>(text);
  return read ? "#" + std::to_string(read->index()) : read.error().message;
}

}  // namespace zelt::testing
