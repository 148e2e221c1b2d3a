#include "ai/agents/agent_resolution.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "ai/agents/builtin_agents.hpp"

namespace zelt::agents {
namespace {

using config::AgentProfile;
using config::PromptLanguage;

AgentProfile custom(std::string id, std::string name, std::string prompt = "mine") {
  return {.id = std::move(id), .name = std::move(name), .description = "d", .system_prompt = std::move(prompt), .api_id = std::nullopt};
}

TEST(AgentResolution, AssistantResolvesInEitherLanguageWithTheBuiltinPrompt) {
  const auto en = resolve_agent_profile("assistant", {}, PromptLanguage::En);
  ASSERT_TRUE(en);
  EXPECT_EQ(en->name, "General Assistant");
  EXPECT_EQ(en->system_prompt, builtin_agent_profile(PromptLanguage::En)[0].system_prompt);
  EXPECT_TRUE(en->system_prompt.starts_with("You are the Zelt Agent AI assistant."));
  EXPECT_NE(en->system_prompt.find("Default tools are Standard and below: "), std::string::npos);
  EXPECT_EQ(en->api_id, std::nullopt);
  const auto zh = resolve_agent_profile("assistant", {}, PromptLanguage::Zh);
  ASSERT_TRUE(zh);
  EXPECT_EQ(zh->name, "通用助手");
  EXPECT_NE(zh->system_prompt.find("默认开放 Standard 及以下工具："), std::string::npos);
}

TEST(AgentResolution, EveryBuiltinIdResolvesToItsOwnProfile) {
  for (PromptLanguage language : {PromptLanguage::En, PromptLanguage::Zh}) {
    const auto builtins = builtin_agent_profile(language);
    for (const AgentProfile& builtin : builtins) {
      SCOPED_TRACE(builtin.id);
      EXPECT_EQ(resolve_agent_profile(builtin.id, {}, language), builtin);
    }
  }
}

TEST(AgentResolution, CustomAgentsComeFirstAndTheFirstOfOneIdWins) {
  const std::vector<AgentProfile> agents = {custom("writer", "Writer"), custom("developer", "My Dev", "first"),
                                            custom("developer", "Other Dev", "second")};
  const auto got = resolve_agent_profile("developer", agents, PromptLanguage::En);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->system_prompt, "first");
  EXPECT_EQ(got->name, "My Dev");
  EXPECT_EQ(resolve_agent_profile("writer", agents, PromptLanguage::Zh)->name, "Writer");
  // By display name too, the replaced built-in is never reached through its id.
  EXPECT_EQ(resolve_agent_profile_or_custom("developer", agents, PromptLanguage::En)->system_prompt, "first");
}

TEST(AgentResolution, IdsAndNamesAsTheUserTypesThem) {
  const std::vector<AgentProfile> with_named_developer = {custom("my-dev", "Developer", "custom")};
  const struct {
    const char* text;
    PromptLanguage language;
    std::vector<AgentProfile> custom;
    std::optional<std::string> by_id;    // resolve_agent_profile
    std::optional<std::string> by_text;  // resolve_agent_profile_or_custom
  } cases[] = {
      {" developer ", PromptLanguage::En, {}, std::nullopt, "developer"},
      {"\u3000developer\t\n", PromptLanguage::Zh, {}, std::nullopt, "developer"},
      {"Developer", PromptLanguage::Zh, {}, std::nullopt, std::nullopt},
      {"DEVELOPER", PromptLanguage::En, {}, std::nullopt, std::nullopt},
      {"Code Reviewer", PromptLanguage::En, {}, std::nullopt, "reviewer"},
      {"Code Reviewer", PromptLanguage::Zh, {}, std::nullopt, std::nullopt},
      {"代码审查", PromptLanguage::Zh, {}, std::nullopt, "reviewer"},
      {"代码审查", PromptLanguage::En, {}, std::nullopt, std::nullopt},
      {"Developer", PromptLanguage::En, with_named_developer, std::nullopt, "my-dev"},
      {"Developer", PromptLanguage::En, {}, std::nullopt, "developer"},
      {"", PromptLanguage::En, {}, std::nullopt, std::nullopt},
      {" \t ", PromptLanguage::En, {}, std::nullopt, std::nullopt},
      {"ops", PromptLanguage::En, {}, "ops", "ops"},
      {"nobody", PromptLanguage::En, {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "]");
    const auto by_id = resolve_agent_profile(c.text, c.custom, c.language);
    EXPECT_EQ(by_id ? std::optional(by_id->id) : std::nullopt, c.by_id);
    const auto by_text = resolve_agent_profile_or_custom(c.text, c.custom, c.language);
    EXPECT_EQ(by_text ? std::optional(by_text->id) : std::nullopt, c.by_text);
  }
}

TEST(AgentResolution, IdMatchesWinOverNameMatches) {
  // A custom agent whose display name is another agent's id does not capture that id.
  const std::vector<AgentProfile> agents = {custom("helper", "ops")};
  EXPECT_EQ(resolve_agent_profile_or_custom("ops", agents, PromptLanguage::En)->id, "ops");
  EXPECT_EQ(resolve_agent_profile_or_custom("helper", agents, PromptLanguage::En)->id, "helper");
}

}  // namespace
}  // namespace zelt::agents
