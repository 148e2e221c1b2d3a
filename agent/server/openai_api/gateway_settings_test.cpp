#include "agent/server/openai_api/gateway_settings.hpp"

#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"

namespace zelt::openai_api {
namespace {

TEST(GatewayToolExecution, HeaderThenConfiguredDefault) {
  EXPECT_EQ(normalize_tool_execution_mode(" SeRvEr "), "server");
  EXPECT_EQ(normalize_tool_execution_mode("agent"), "client");
  EXPECT_EQ(normalize_tool_execution_mode(""), "client");
  EXPECT_FALSE(is_server_mode_value(std::nullopt));
  const struct {
    const char* name;
    const char* configured;
    server::HeaderList headers;
    bool server;
  } rows[] = {
      {"Server between spaces", "client", {{"X-Zelt-Agent-Tool-Execution", " Server "}}, true},
      {"another word", "server", {{"x-zelt-agent-tool-execution", "agent"}}, false},
      {"client", "server", {{"x-zelt-agent-tool-execution", "client"}}, false},
      {"a byte outside visible ASCII: the default decides", "Server", {{"x-zelt-agent-tool-execution", "client\xc3\xa9"}}, true},
      {"no header, default client", "client", {}, false},
      {"no header, default server", " server ", {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(config_store::update_ai_config([&](config::AiConfig& c) -> Result<void> {
      c.openai_gateway.default_tool_execution = row.configured;
      return {};
    }));
    EXPECT_EQ(gateway_server_tool_execution(row.headers), row.server);
  }
}

}  // namespace
}  // namespace zelt::openai_api
