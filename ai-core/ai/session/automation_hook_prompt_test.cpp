#include "ai/session/automation_hook_prompt.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelt::session {
namespace {

using ::testing::HasSubstr;

std::string hook_section_status_line(const config::AiConfig& config, bool english) {
  const std::string section = automation_hook_prompt_section(config, english);
  const auto first = section.find('\n');
  return section.substr(first + 1, section.find('\n', first + 1) - first - 1);
}

TEST(AutomationHookPromptSection, StatusLineAndBaseAddress) {
  const struct {
    const char* host;
    bool https;
    bool agent_tls;
    bool enabled;
    const char* token;
    bool english;
    const char* status;
  } cases[] = {
      // A blank host is the loopback address over plain HTTP, whatever the TLS settings.
      {"  ", true, true, true, "", false,
       "状态：已启用 · 未配置专用令牌（只接受 ZELT_AGENT_ADMIN_TOKEN） · 基址 `http://127.0.0.1:9876`"},
      {" box.lan ", false, true, true, "secret-1", false,
       "状态：已启用 · 已配置专用令牌 automation_hook.token · 基址 `https://box.lan:9876`"},
      {"box.lan", true, false, false, "   ", false,
       "状态：已关闭（automation_hook.enabled=false） · 未配置专用令牌（只接受 ZELT_AGENT_ADMIN_TOKEN） · 基址 "
       "`https://box.lan:9876`"},
      {"127.0.0.1", false, false, false, "t", true,
       "Status: disabled (automation_hook.enabled=false) · dedicated automation_hook.token is set · base "
       "`http://127.0.0.1:9876`"},
      {"", false, false, true, " ", true,
       "Status: enabled · no dedicated token (only ZELT_AGENT_ADMIN_TOKEN is accepted) · base "
       "`http://127.0.0.1:9876`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    config::AiConfig config;
    config.agent_zelt.agent_host = c.host;
    config.remote.remote_port = 9876;
    config.remote.https_enabled = c.https;
    config.agent_zelt.agent_use_tls = c.agent_tls;
    config.automation_hook.enabled = c.enabled;
    config.automation_hook.token = c.token;
    EXPECT_EQ(hook_section_status_line(config, c.english), c.status);
    // The token itself is never shown.
    if (std::string_view(c.token).size() > 1) {
      EXPECT_EQ(automation_hook_prompt_section(config, c.english).find(c.token), std::string::npos);
    }
  }
}

TEST(AutomationHookPromptSection, BothLanguagesNameTheEndpointsAndTheUsersCommands) {
  config::AiConfig config;
  config.agent_zelt.agent_host = "";
  config.remote.remote_port = 4100;
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english);
    const std::string section = automation_hook_prompt_section(config, english);
    EXPECT_TRUE(section.starts_with(english ? "# External automation Hook API (zelt-agent serve)\n"
                                            : "# 外部自动化 Hook API（zelt-agent serve）\n"));
    for (const char* fact :
         {"GET `http://127.0.0.1:4100/api/hook/meta`", "POST `http://127.0.0.1:4100/api/hook/run`",
          "GET `http://127.0.0.1:4100/api/hook/job?id=<job_id>`", "POST `http://127.0.0.1:4100/api/hook/abort`",
          "POST `http://127.0.0.1:4100/api/tasks`", "POST `http://127.0.0.1:4100/chat`",
          "POST `http://127.0.0.1:4100/v1/chat/completions`", "zelt-agent config set automation_hook.enabled true",
          "zelt-agent config set automation_hook.token <", "`automation_hook.default_allow_all_tools`",
          "`X-Auth", "Authorization: Bearer", "ZELT_AGENT_ADMIN_TOKEN", "`/api/chat/web`", "`run_policy`",
          "`openai_gateway.enabled`", "`{\"job_id\": \"<job_id>\"}`", "\n## "})
      EXPECT_THAT(section, HasSubstr(fact));
    // The hook's settings are not the agent's to change: no self-configuration call is offered.
    EXPECT_EQ(section.find("update_self_config"), std::string::npos);
  }
  const std::string chinese = automation_hook_prompt_section(config, false);
  EXPECT_THAT(chinese, HasSubstr("\"queue_high_risk\": true"));
  EXPECT_THAT(chinese, HasSubstr("`status_bar`"));
  const std::string english = automation_hook_prompt_section(config, true);
  EXPECT_EQ(english.find("\"queue_high_risk\": true"), std::string::npos);
  EXPECT_EQ(english.find("status_bar"), std::string::npos);
}

}  // namespace
}  // namespace zelt::session
