// Float forms, string escapes and the two text layouts.
#include "base/record/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/record/float_text.hpp"
#include "base/record/record.hpp"

namespace zelt::record {
namespace {

template <class F>
F read_back(const std::string& text) {
  F v{};
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

TEST(FloatText, ShortestFormThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } f64_cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.7, "0.7"},
      {-3.0, "-3.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {1.5e300, "1.5e300"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {1.25e-7, "1.25e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {static_cast<double>(0.72f), "0.7200000286102295"},
      {static_cast<double>(0.7f), "0.699999988079071"},
  };
  for (const auto& c : f64_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f64_text(c.value), c.text);
    EXPECT_EQ(read_back<double>(f64_text(c.value)), c.value);
  }
  const struct {
    float value;
    const char* text;
  } f32_cases[] = {
      {0.72f, "0.72"}, {0.7f, "0.7"},         {1.0f, "1.0"},  {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"}, {1e13f, "1e13"}, {1e-5f, "0.00001"}, {1e-6f, "0.000001"},
      {1e-7f, "1e-7"}, {3.4028235e38f, "3.4028235e38"},
  };
  for (const auto& c : f32_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f32_text(c.value), c.text);
    EXPECT_EQ(read_back<float>(f32_text(c.value)), c.value);
  }
}

TEST(TextWriter, EscapesOnlyWhatJsonRequires) {
  std::string out;
  append_json_string(out, "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f中é");
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f中é\"");
}

// The escaped form written byte by byte, as the writer did before it crossed plain runs a word
// at a time.
std::string escaped_byte_by_byte(std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

TEST(TextWriter, FindsEachEscapeAtEveryOffsetOfTheFirstWords) {
  // Bytes to escape, alone and in pairs, and bytes close to them in value that stay as they are.
  const std::string pieces[] = {
      "\"", "\\", "\b", "\f", "\n", "\r", "\t", std::string(1, '\0'), "\x01", "\x1f",
      "\"\"", "\\\"", std::string("\0\"", 2), "\x1f\x20", "\n\\", " ", "!", "#", "[", "]", "\x7f", "\x80", "\xff", "中"};
  // Plain text of one-byte and of three-byte characters around them.
  const std::string fillers[] = {"abcdefghijklmnopqrstuvwxyz012345", "中文中文中文中文中文中文"};
  for (const std::string& filler : fillers)
    for (const std::string& piece : pieces)
      for (std::size_t offset = 0; offset <= 16; ++offset)
        for (const std::size_t tail : {std::size_t{0}, std::size_t{1}, std::size_t{7}, filler.size()}) {
          const std::string text = filler.substr(0, offset) + piece + filler.substr(0, tail);
          SCOPED_TRACE(::testing::PrintToString(text));
          std::string out = "[";
          append_json_string(out, text);
          EXPECT_EQ(out, "[" + escaped_byte_by_byte(text));
        }
}

TEST(TextWriter, LayoutsOfNestedValues) {
  const auto value = nlohmann::json::parse(R"({"b":[1,{"c":[]},{}],"a":{"x":null,"y":2.5},"e":[]})");
  TextWriter compact(Layout::compact);
  compact.json(value);
  EXPECT_EQ(compact.text(), R"({"a":{"x":null,"y":2.5},"b":[1,{"c":[]},{}],"e":[]})");
  TextWriter pretty(Layout::pretty);
  pretty.json(value);
  EXPECT_EQ(pretty.text(),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": null,\n"
            "    \"y\": 2.5\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": []\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"e\": []\n"
            "}");
}

TEST(TextWriter, NonFiniteFloatsAreNull) {
  TextWriter w(Layout::compact);
  w.begin_array();
  w.f64(std::numeric_limits<double>::infinity());
  w.f64(std::nan(""));
  w.f32(-std::numeric_limits<float>::infinity());
  w.f64(1e20);
  w.end_array();
  EXPECT_EQ(w.text(), "[null,null,null,1e20]");
}

}  // namespace
}  // namespace zelt::record

// The fast compact text must be byte for byte what the library writes, for every kind of value a
// model request holds, invalid UTF-8 (replaced) and control characters included.
TEST(CompactJsonText, SameTextAsTheLibrary) {
  const std::string invalid = std::string("ok \xff\xfe tail \xc3", 10);
  const nlohmann::json cases[] = {
      nullptr,
      true,
      -42,
      18446744073709551615ULL,
      0.1,
      1e300,
      -0.0,
      "plain",
      "quote \" backslash \\ slash / tab \t newline \n bell \x07 del \x7f unit \x1f",
      "中文 ✅ 🙈 é",
      invalid,
      nlohmann::json::object(),
      nlohmann::json::array(),
      {{"model", "m"}, {"messages", {{{"role", "system"}, {"content", std::string(20000, 'x') + "\n\"end\""}}}},
       {"stream", false}, {"temperature", 0.7}, {"n", nullptr}, {invalid, {1, 2.5, "x"}}},
  };
  for (const auto& value : cases)
    EXPECT_EQ(zelt::record::compact_json_text(value),
              value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}
