// The grammar of the text road: every syntax message with its position, the nesting budget, and
// the classification of numbers.
#include "base/record/json_reader.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::record {
namespace {

std::string parse_error(std::string_view text) {
  auto r = parse_json(text);
  return r ? std::string("ok") : r.error().message;
}

std::string nested(int levels, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonReader, SyntaxMessagesAndPositions) {
  // One row per fault; the column counts the bytes of the line before the point the reader stood at.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\f", "trailing characters at line 1 column 3"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,", "key must be a string at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[nulx]", "expected ident at line 1 column 5"},
      {"x", "expected value at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e999", "number out of range at line 1 column 5"},
      {"{\n  \"a\": [1,\n    tru x]\n}", "expected ident at line 3 column 8"},
      // Columns count bytes: each of the two Chinese characters adds three.
      {"{\"键名\": x}", "expected value at line 1 column 12"},
      {nested(128), "recursion limit exceeded at line 1 column 128"},
      {nested(127), "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_error(c.text), c.error);
  }
}

TEST(JsonReader, EscapesDecode) {
  auto v = parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "中"])");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ((*v)[0], "\"\\/\b\f\n\r\t");
  EXPECT_EQ((*v)[1], "\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ((*v)[2], "\xF0\x9F\x98\x80");
  EXPECT_EQ((*v)[3], "中");
}

TEST(JsonReader, NumbersKeepTheirKind) {
  const struct {
    const char* text;
    nlohmann::json::value_t type;
    const char* dumped;
  } cases[] = {
      {"0", nlohmann::json::value_t::number_unsigned, "0"},
      {"18446744073709551615", nlohmann::json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", nlohmann::json::value_t::number_float, "1.8446744073709552e+19"},
      {"-9223372036854775808", nlohmann::json::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", nlohmann::json::value_t::number_float, "-9.223372036854776e+18"},
      {"-0", nlohmann::json::value_t::number_float, "-0.0"},
      {"5.0", nlohmann::json::value_t::number_float, "5.0"},
      {"5e0", nlohmann::json::value_t::number_float, "5.0"},
      {"1e-400", nlohmann::json::value_t::number_float, "0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_json(c.text);
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->type(), c.type);
    EXPECT_EQ(v->dump(), c.dumped);
  }
}

TEST(JsonReader, ParsedObjectKeepsTheLastOfARepeatedKeyInKeyOrder) {
  auto v = parse_json(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->dump(), R"({"a":2,"b":3})");
}

TEST(JsonReader, WhitespaceIsOnlySpaceTabLineFeedAndCarriageReturn) {
  EXPECT_EQ(parse_error(" \t\r\n{ \"a\" :\t1 }\r\n\t "), "ok");
  EXPECT_EQ(parse_error("\v{}"), "expected value at line 1 column 1");
}

}  // namespace
}  // namespace zelt::record
