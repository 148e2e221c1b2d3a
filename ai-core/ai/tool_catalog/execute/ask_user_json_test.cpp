#include <gtest/gtest.h>

#include "ai/tool_catalog/execute/session_marker_tools.hpp"

namespace zelt::tools {
namespace {

TEST(AskUserJson, CompactWithItsKeysInOrderAndEscaped) {
  EXPECT_EQ(write_ask_user_json({"用哪个库？", {}, "用标准库"}),
            R"({"question":"用哪个库？","options":[],"assumed_default":"用标准库"})");
  EXPECT_EQ(write_ask_user_json({"say \"hi\"\nnow", {"a\\b", "c"}, ""}),
            R"({"question":"say \"hi\"\nnow","options":["a\\b","c"],"assumed_default":""})");
}

}  // namespace
}  // namespace zelt::tools
