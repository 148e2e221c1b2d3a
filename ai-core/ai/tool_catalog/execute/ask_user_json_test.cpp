#include <optional>

#include <gtest/gtest.h>

#include "ai/tool_catalog/execute/session_marker_tools.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::tools {
namespace {

TEST(AskUserJson, CompactWithItsKeysInOrderAndEscaped) {
  EXPECT_EQ(write_ask_user_json({"用哪个库？", {}, "用标准库"}),
            R"({"question":"用哪个库？","options":[],"assumed_default":"用标准库"})");
  EXPECT_EQ(write_ask_user_json({"say \"hi\"\nnow", {"a\\b", "c"}, ""}),
            R"({"question":"say \"hi\"\nnow","options":["a\\b","c"],"assumed_default":""})");
}

TEST(AskUserJson, ReadsBackWithOptionsDefaultedAndTheArrayWhole) {
  const AskUser plain{"q", {}, "d"};
  const struct {
    const char* text;
    std::optional<AskUser> read;
    const char* error;
  } cases[] = {
      {R"({"question":"q","assumed_default":"d"})", plain, ""},
      {R"({"question":"q","options":["a","b"],"assumed_default":"d"})", AskUser{"q", {"a", "b"}, "d"}, ""},
      {R"(["q",[],"d"])", plain, ""},
      {R"({"question":"q"})", std::nullopt, "missing field `assumed_default` at line 1 column 16"},
      {R"({"assumed_default":"d"})", std::nullopt, "missing field `question` at line 1 column 23"},
      {R"(["q"])", std::nullopt, "invalid length 2, expected struct AskUser with 3 elements at line 1 column 5"},
      {R"(["q",[]])", std::nullopt, "invalid length 2, expected struct AskUser with 3 elements at line 1 column 8"},
      {R"({"question":"q","options":null,"assumed_default":"d"})", std::nullopt,
       "invalid type: null, expected a sequence at line 1 column 30"},
      {"plain words", std::nullopt, "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(ask_user_from_json(c.text), c.read, c.error);
  }
  EXPECT_EQ(ask_user_from_json(write_ask_user_json({"用哪个库？", {"a"}, "用标准库"})).value(),
            (AskUser{"用哪个库？", {"a"}, "用标准库"}));
}

}  // namespace
}  // namespace zelt::tools
