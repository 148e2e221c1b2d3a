#include "ai/tool_catalog/execute/tool_context.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::tools {
namespace {

using nlohmann::json;

TEST(ToolArguments, AnOptionalTextArgumentIsAStringTrimmedElseEmpty) {
  const struct {
    const char* name;
    json arguments;
    const char* text;
  } cases[] = {
      {"blanks, tabs and line breaks around", {{"details", " x\t\n"}}, "x"},
      {"Unicode white space around", {{"details", "\u3000\u00A0x y\u2028"}}, "x y"},
      {"only white space", {{"details", " \t "}}, ""},
      {"a number", {{"details", 42}}, ""},
      {"null", {{"details", nullptr}}, ""},
      {"a boolean", {{"details", true}}, ""},
      {"an array value", {{"details", json::array({"x"})}}, ""},
      {"an object value", {{"details", {{"x", "y"}}}}, ""},
      {"a missing member", {{"steps", "x"}}, ""},
      {"another letter case", {{"Details", "x"}}, ""},
      {"arguments that are an array", json::array({"details", "x"}), ""},
      {"arguments that are a string", "details", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimmed_str_arg(c.arguments, "details"), c.text);
  }
}

TEST(ToolArguments, AnIntegerArgumentIsANumberOrADecimalString) {
  const std::string refusal = "缺少参数 `id`（可传数字或数字字符串，如 id=294 或 id=\"294\"）";
  const struct {
    const char* name;
    json arguments;
    std::optional<std::int64_t> value;  // none: refused with the text
  } cases[] = {
      {"a number", {{"id", 294}}, 294},
      {"a string", {{"id", "294"}}, 294},
      {"blanks around a negative number", {{"id", "  -17\t"}}, -17},
      {"a plus sign", {{"id", "+5"}}, 5},
      {"the signed maximum", {{"id", 9223372036854775807LL}}, 9223372036854775807LL},
      {"the signed minimum as text", {{"id", "-9223372036854775808"}}, std::numeric_limits<std::int64_t>::min()},
      {"a negative number", {{"id", -3}}, -3},
      {"a fraction", {{"id", 2.5}}, std::nullopt},
      {"a whole number written as a fraction", {{"id", 3.0}}, std::nullopt},
      {"a fraction as text", {{"id", "2.5"}}, std::nullopt},
      {"a sign alone", {{"id", "+"}}, std::nullopt},
      {"an empty string", {{"id", ""}}, std::nullopt},
      {"other characters", {{"id", "12a"}}, std::nullopt},
      {"a number above the signed maximum", {{"id", 9223372036854775808ULL}}, std::nullopt},
      {"text above the signed maximum", {{"id", "9223372036854775808"}}, std::nullopt},
      {"text below the signed minimum", {{"id", "-9223372036854775809"}}, std::nullopt},
      {"a boolean", {{"id", true}}, std::nullopt},
      {"a missing key", {{"other", 1}}, std::nullopt},
      {"no object at all", json::array({1}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = required_int_arg(c.arguments, "id");
    EXPECT_EQ(has_int_arg(c.arguments, "id"), c.value.has_value());
    if (c.value) {
      ASSERT_TRUE(read);
      EXPECT_EQ(*read, *c.value);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), refusal);
    }
  }
}

}  // namespace
}  // namespace zelt::tools
