// The agent-connection settings: defaults of missing keys, their values and faults as flattened
// keys of the configuration, and their place in the written file.
#include "ai/config/agent_zelt_settings.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ai/config/config_file_testing.hpp"

namespace zelt::config {
namespace {

using testing::config_text;
using testing::read_both;
using testing::text_error;
using testing::value_error;

TEST(AgentZeltSettings, MissingKeysReadAsALocalAgentOnTheDefaultPort) {
  const AgentZeltSettings a = read_both(config_text()).agent_zelt;
  EXPECT_EQ(a, AgentZeltSettings{});
  EXPECT_EQ(a.agent_host, "127.0.0.1");
  EXPECT_EQ(a.agent_port, 9876);
  EXPECT_EQ(a.agent_zelt_mode, AgentZeltMode::Local);
  EXPECT_FALSE(a.agent_use_tls);
  EXPECT_FALSE(a.use_agent);
  EXPECT_TRUE(a.sync_config_from_agent);
  EXPECT_EQ(default_ai_config().agent_zelt, a);
}

TEST(AgentZeltSettings, ReadsEveryKeyAndItsModeWords) {
  const AiConfig c = read_both(config_text({{"agent_url", R"("https://agent.test:9443")"},
                                            {"use_agent", "true"},
                                            {"agent_zelt_mode", R"({"gateway":null})"},
                                            {"admin_token", R"("zeltv0_enc$AAAA")"},
                                            {"agent_host", R"("10.1.2.3")"},
                                            {"agent_port", "65535"},
                                            {"agent_use_tls", "true"},
                                            {"agent_tls_client_cert", R"("C:\\certs\\client.pem")"},
                                            {"agent_tls_client_key", R"("key.pem")"},
                                            {"sync_config_from_agent", "false"}}));
  const AgentZeltSettings expected{.agent_url = "https://agent.test:9443",
                                   .use_agent = true,
                                   .agent_zelt_mode = AgentZeltMode::Gateway,
                                   .admin_token = "zeltv0_enc$AAAA",
                                   .agent_host = "10.1.2.3",
                                   .agent_port = 65535,
                                   .agent_use_tls = true,
                                   .agent_tls_client_cert = "C:\\certs\\client.pem",
                                   .agent_tls_client_key = "key.pem",
                                   .sync_config_from_agent = false};
  EXPECT_EQ(c.agent_zelt, expected);
  EXPECT_EQ(read_both(config_text({{"agent_zelt_mode", R"("ide")"}})).agent_zelt.agent_zelt_mode, AgentZeltMode::Ide);
}

TEST(AgentZeltSettings, WrongValuesFailTheWholeFile) {
  const struct {
    const char* key;
    const char* json;
    const char* error;
  } cases[] = {
      {"agent_port", "65536", "invalid value: integer `65536`, expected u16"},
      {"agent_port", R"("9876")", "invalid type: string \"9876\", expected u16"},
      {"agent_zelt_mode", R"("IDE")", "unknown variant `IDE`, expected one of `local`, `gateway`, `ide`"},
      {"agent_zelt_mode", "null", "invalid type: null, expected string or map"},
      {"use_agent", "null", "invalid type: null, expected a boolean"},
      {"admin_token", "7", "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    const std::string text = config_text({{c.key, c.json}});
    SCOPED_TRACE(text);
    EXPECT_EQ(value_error(text), c.error);
    EXPECT_EQ(text_error(text), std::string(c.error) + " at line 1 column " + std::to_string(text.size() - 1));
  }
  const std::string twice = config_text({{"agent_host", R"("a")"}, {"agent_host", R"("a")"}});
  EXPECT_EQ(text_error(twice), "duplicate field `agent_host` at line 1 column " + std::to_string(twice.size() - 1));
}

TEST(AgentZeltSettings, AllKeysAreWrittenAfterTheRemoteKeysAndBeforeTheMailKeys) {
  AiConfig config;
  config.agent_zelt.agent_zelt_mode = AgentZeltMode::Ide;
  config.agent_zelt.admin_token = "adm";
  const std::string compact = ai_config_to_compact_json(config);
  EXPECT_NE(compact.find(R"("api_token":"","agent_url":"","use_agent":false,"agent_zelt_mode":"ide",)"
                         R"("admin_token":"adm","agent_host":"127.0.0.1","agent_port":9876,"agent_use_tls":false,)"
                         R"("agent_tls_client_cert":"","agent_tls_client_key":"","sync_config_from_agent":true,)"
                         R"("smtp_from":)"),
            std::string::npos)
      << compact;
}

}  // namespace
}  // namespace zelt::config
