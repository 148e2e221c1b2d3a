#include "ai/tool_catalog/registry/tool_routing_guidance.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

TEST(ToolRoutingGuidance, BothTextsHaveTheirLengthsAndThirtyLines) {
  const struct {
    config::PromptLanguage language;
    std::size_t bytes;
    const char* first_line;
    const char* last_line;
  } cases[] = {
      {config::PromptLanguage::Zh, 2810, "# 工具选用速查（按意图选，勿堆叠同质工具）\n", "\n信息够了立即停止工具并回答用户。"},
      {config::PromptLanguage::En, 2739, "# Tool routing (pick by intent; do not stack lookalikes)\n",
       "\nStop tools and answer once you have enough."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    const auto text = tool_routing_guidance(c.language);
    EXPECT_EQ(text.size(), c.bytes);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 29);
    EXPECT_NE(text.back(), '\n');
    EXPECT_TRUE(text.starts_with(c.first_line));
    EXPECT_TRUE(text.ends_with(c.last_line));
  }
  EXPECT_NE(tool_routing_guidance(config::PromptLanguage::Zh).find(
                "| 长构建/测试(>120s) | bg_shell(action=start) → bg_shell(action=check) | 空转轮询 |\n"),
            std::string::npos);
  EXPECT_NE(tool_routing_guidance(config::PromptLanguage::En).find("are L1-auto in Auto mode.\n"), std::string::npos);
}

}  // namespace
}  // namespace zelt::tools
