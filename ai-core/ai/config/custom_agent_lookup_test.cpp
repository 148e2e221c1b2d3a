// The custom agent lookup of prompt edits.
#include "ai/config/custom_agent_lookup.hpp"

#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelt::config {
namespace {

TEST(CustomAgentLookup, TakesTheFirstExactId) {
  const std::vector<AgentProfile> agents = {{"writer", "First", "", "p1", std::nullopt},
                                            {"writer", "Second", "", "p2", std::nullopt},
                                            {"Coder", "C", "", "p3", std::nullopt}};
  auto found = find_custom_agent(agents, "writer");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, &agents[0]);
  const struct {
    std::vector<AgentProfile> list;
    const char* id;
  } missing[] = {{agents, "coder"}, {agents, " writer"}, {agents, "writer "}, {{}, "writer"}, {{}, ""}};
  for (const auto& c : missing) {
    SCOPED_TRACE(c.id);
    auto none = find_custom_agent(c.list, c.id);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message,
              fmt::format("自定义 Agent `{}` 不存在；prompt 编辑只支持已存在的自定义 Agent", c.id));
  }
}

}  // namespace
}  // namespace zelt::config
