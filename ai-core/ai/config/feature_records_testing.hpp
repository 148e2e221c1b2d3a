// Test helpers for configuration records: read one JSON text on both roads, and check that a
// record comes back equal through every writer.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::config::testing {

// The text road: straight from the text.
template <class R>
Result<R> read_text(std::string_view text) {
  return record::from_text<R>(text);
}

// The value road: the text parsed into a JSON value first (a repeated key keeps its last value).
template <class R>
Result<R> read_value(std::string_view text) {
  auto value = record::parse_json(text);
  if (!value) return std::unexpected(value.error());
  return record::from_json<R>(*value);
}

// Reads `text` on both roads, expects both to succeed with equal records, and returns the record.
template <class R>
R read_both(std::string_view text) {
  auto from_text = read_text<R>(text);
  auto from_value = read_value<R>(text);
  EXPECT_TRUE(from_text) << "text road: " << from_text.error().message;
  EXPECT_TRUE(from_value) << "value road: " << from_value.error().message;
  if (!from_text || !from_value) return R{};
  EXPECT_TRUE(*from_text == *from_value) << "the roads disagree on " << text;
  return *from_value;
}

// The value road's error for `text` (empty when it reads), and the text road's error without its
// position suffix, which must carry the same message.
template <class R>
std::string error_both(std::string_view text) {
  auto from_value = read_value<R>(text);
  auto from_text = read_text<R>(text);
  EXPECT_FALSE(from_value) << "value road read " << text;
  EXPECT_FALSE(from_text) << "text road read " << text;
  if (from_value || from_text) return {};
  const std::string& message = from_value.error().message;
  EXPECT_EQ(from_text.error().message.substr(0, message.size()), message);
  EXPECT_NE(from_text.error().message.find(" at line "), std::string::npos) << from_text.error().message;
  return message;
}

// Every writer's output read back on its road gives `r` again.
template <class R>
void expect_round_trips(const R& r) {
  const std::string compact = record::to_text_compact(r);
  auto from_compact = record::from_text<R>(compact);
  ASSERT_TRUE(from_compact) << from_compact.error().message << " in " << compact;
  EXPECT_TRUE(*from_compact == r) << compact;

  const std::string pretty = record::to_text_pretty(r);
  auto from_pretty = record::from_text<R>(pretty);
  ASSERT_TRUE(from_pretty) << from_pretty.error().message << " in " << pretty;
  EXPECT_TRUE(*from_pretty == r) << pretty;

  const nlohmann::json value = record::to_json(r);
  auto from_value = record::from_json<R>(value);
  ASSERT_TRUE(from_value) << from_value.error().message << " in " << value.dump();
  EXPECT_TRUE(*from_value == r) << value.dump();
}

}  // namespace zelt::config::testing
