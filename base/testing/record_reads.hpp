// Test helpers for declared records: read on both roads and give the error text, so a table row
// can name the one message a bad input must give.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::testing {

// The message of a text-road read without its " at line L column C" suffix; empty when it reads.
template <class T>
std::string text_error(std::string_view text) {
  auto r = record::from_text<T>(text);
  if (r) return {};
  std::string m = r.error().message;
  if (auto at = m.rfind(" at line "); at != std::string::npos) m.resize(at);
  return m;
}

// The message of a value-road read of the parsed `json`; empty when it reads.
template <class T>
std::string value_error(std::string_view json) {
  auto r = record::from_json<T>(nlohmann::json::parse(json));
  return r ? std::string() : r.error().message;
}

// Reads `text` on both roads; both must succeed and agree.
template <class T>
T read_both(std::string_view text) {
  auto t = record::from_text<T>(text);
  auto v = record::from_json<T>(nlohmann::json::parse(text));
  if (!t || !v) {
    ADD_FAILURE() << text << ": " << (t ? std::string() : t.error().message) << " / "
                  << (v ? std::string() : v.error().message);
    return T{};
  }
  EXPECT_TRUE(*t == *v) << text;
  return *t;
}

// Writes `value` in the three forms and reads each back on its road; every read equals `value`.
template <class T>
void expect_round_trip(const T& value) {
  auto compact = record::from_text<T>(record::to_text_compact(value));
  ASSERT_TRUE(compact) << compact.error().message;
  EXPECT_TRUE(*compact == value) << record::to_text_compact(value);
  auto pretty = record::from_text<T>(record::to_text_pretty(value));
  ASSERT_TRUE(pretty) << pretty.error().message;
  EXPECT_TRUE(*pretty == value);
  auto from_value = record::from_json<T>(record::to_json(value));
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_TRUE(*from_value == value);
}

// Checks one read against a table row: the value when `expected` holds one, else the whole error
// message (with its position) `error`.
template <class T>
void expect_read_or_refusal(const Result<T>& read, const std::optional<T>& expected, std::string_view error) {
  if (expected) {
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(*read == *expected);
  } else {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, error);
  }
}

}  // namespace zelt::testing
