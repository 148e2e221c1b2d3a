#include "ai/session/persona_fields.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ai/session/agent_prompt.hpp"

namespace zelt::session {
namespace {

using config::AgentTone;
using config::PromptLanguage;

config::AiConfig persona_fields_config() {
  config::AiConfig config;
  config.prompt_language = PromptLanguage::Zh;
  config.agent_init.agents.clear();
  return config;
}

TEST(PersonaFields, SettingAFieldStartsFromTheEffectivePersonaAndMarksItCustomised) {
  config::AiConfig config = persona_fields_config();
  const config::AgentSoulConfig builtin = builtin_role_prompts("assistant", PromptLanguage::Zh);

  // No stored persona: the built-in one with the new soul.
  ASSERT_TRUE(store_soul_field(config, "assistant", "soul", "  新的灵魂  "));
  config::AgentSoulConfig expected = builtin;
  expected.soul = "  新的灵魂  ";
  expected.customized = true;
  EXPECT_EQ(config.agent_init.agents.at("assistant"), expected);
  EXPECT_EQ(agent_prompt_profile(config.agent_init, "assistant", PromptLanguage::Zh), expected);

  // Switched off: the texts stay stored, the built-in persona is in force.
  ASSERT_TRUE(store_soul_field(config, "assistant", "customized", "false"));
  expected.customized = false;
  EXPECT_EQ(config.agent_init.agents.at("assistant"), expected);
  EXPECT_EQ(agent_prompt_profile(config.agent_init, "assistant", PromptLanguage::Zh), builtin);
  // Switched back on: the built-in texts, not the earlier soul.
  ASSERT_TRUE(store_soul_field(config, "assistant", "customized", "true"));
  EXPECT_EQ(config.agent_init.agents.at("assistant").soul, builtin.soul);

  // set_soul_field reports both records and changes nothing.
  const config::AiConfig before = config;
  const auto set = set_soul_field(config, "assistant", "display_name", "Ada");
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->first, agent_prompt_profile(config.agent_init, "assistant", PromptLanguage::Zh));
  EXPECT_EQ(set->second.display_name, "Ada");
  EXPECT_TRUE(set->second.customized);
  EXPECT_EQ(config, before);

  // The reset stores the built-in persona, not customised.
  store_builtin_persona(config.agent_init, "assistant", PromptLanguage::Zh);
  EXPECT_EQ(config.agent_init.agents.at("assistant"), builtin);
}

TEST(PersonaFields, ToneWordsFlagsAndUnknownFields) {
  const std::string unknown_tail =
      "。可选: soul/operating_rules/user_context/custom_instructions/display_name/role_description/tone/customized";
  const struct {
    const char* field;
    const char* value;
    const char* error;  // null: accepted
    AgentTone tone;
  } cases[] = {
      {"tone", "Formal", nullptr, AgentTone::Formal},
      {"tone", "FORMAL", nullptr, AgentTone::Formal},
      {"tone", " formal", "无效的语调预设:  formal。可选: balanced/formal/casual/technical/friendly", AgentTone::Balanced},
      {"tone", "技术向", nullptr, AgentTone::Technical},
      {"tone", "友好", nullptr, AgentTone::Friendly},
      {"tone", "CASUAL", nullptr, AgentTone::Casual},
      {"customized", "True", "provided string was not `true` or `false`", AgentTone::Balanced},
      {"full_prompt_override", "x", nullptr, AgentTone::Balanced},
      {"Soul", "x", nullptr, AgentTone::Balanced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    config::AgentSoulConfig persona;
    const auto applied = apply_soul_field(persona, c.field, c.value);
    const bool unknown = std::string_view(c.field) == "full_prompt_override" || std::string_view(c.field) == "Soul";
    if (unknown) {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error(), "未知 Agent 字段: " + std::string(c.field) + unknown_tail);
      EXPECT_EQ(persona, config::AgentSoulConfig{});
    } else if (c.error) {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error(), c.error);
      EXPECT_EQ(persona, config::AgentSoulConfig{});
    } else {
      ASSERT_TRUE(applied) << applied.error();
      EXPECT_EQ(persona.tone, c.tone);
    }
  }

  // A refused field leaves the stored persona as it was, and the tool's change answers by name.
  config::AiConfig config = persona_fields_config();
  EXPECT_EQ(update_agent_soul_field(config, "ops", "full_prompt_override", "x").error(),
            "未知 Agent 字段: full_prompt_override" + unknown_tail);
  EXPECT_TRUE(config.agent_init.agents.empty());
  const auto changed = update_agent_soul_field(config, "ops", "tone", "正式");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->reply, "✅ 已修改 Agent 'ops' 的 tone");
  EXPECT_EQ(changed->log_line, "已修改 Agent 'ops' 的 tone");
  EXPECT_EQ(config.agent_init.agents.at("ops").tone, AgentTone::Formal);
  EXPECT_TRUE(config.agent_init.agents.at("ops").customized);
}

}  // namespace
}  // namespace zelt::session
