// The four edit operations on a configuration in memory (and the description files of the test
// binary's data directory).
#include "ai/evolution/component_edits.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "ai/evolution/error_text_testing.hpp"

#include "ai/evolution/description_artifacts.hpp"
#include "ai/evolution/edit_text_limits.hpp"
#include "ai/session/agent_prompt.hpp"
#include "base/record/record.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution {
namespace {

using testing::error_of;

using nlohmann::json;

config::AiConfig base_config() {
  config::AiConfig config;
  config.prompt_language = config::PromptLanguage::En;
  config.custom_agents = {config::AgentProfile{"rev", "Reviewer", "reviews", "Review carefully.", std::nullopt},
                          config::AgentProfile{"rev2", "Reviewer", "second of the name", "Other.", std::nullopt}};
  return config;
}


TEST(ComponentEdits, ComponentsNormalise) {
  EXPECT_EQ(*normalize_component(""), "config");
  EXPECT_EQ(*normalize_component("  "), "config");
  EXPECT_EQ(*normalize_component(" SOUL "), "soul");
  EXPECT_EQ(*normalize_component("Tool_Desc"), "tool_desc");
  EXPECT_EQ(error_of(normalize_component(" Souls ")),
            "未知编辑组件 `souls`（可选 config / soul / prompt / skill_desc / tool_desc）");
}

TEST(ComponentEdits, APersonaEditStartsFromTheEffectivePersona) {
  const config::AiConfig config = base_config();
  const config::AgentSoulConfig builtin = session::builtin_role_prompts("ops", config::PromptLanguage::En);
  const auto edit = build_candidate_edit(config, "soul", std::string(" ops "), "soul", "Calm and exact.");
  ASSERT_TRUE(edit) << edit.error().message;
  EXPECT_EQ(edit->first, record::to_json(builtin));
  config::AgentSoulConfig changed = builtin;
  changed.soul = "Calm and exact.";
  changed.customized = true;
  EXPECT_EQ(edit->second, record::to_json(changed));
  EXPECT_EQ(edit->second.size(), 9u);

  const auto off = build_candidate_edit(config, "soul", std::string("ops"), "customized", "false");
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_EQ(off->second["customized"], false);

  // One byte over the persona limit, counting the built-in texts around the new soul.
  const std::size_t around = persona_text(builtin).size() - builtin.soul.size();
  EXPECT_EQ(error_of(build_candidate_edit(config, "soul", std::string("ops"), "soul", std::string(12289 - around, 'x'))),
            "人格文本 12289 字节，超过上限 12288 字节；请精简");
  EXPECT_TRUE(build_candidate_edit(config, "soul", std::string("ops"), "soul", std::string(12288 - around, 'x')));

  // Applying the new persona stores it under the agent; check and read-back see it.
  config::AiConfig applied = config;
  ASSERT_TRUE(apply_edit_to_config(applied, "soul", std::string("ops"), "soul", edit->second));
  EXPECT_EQ(applied.agent_init.agents.at("ops"), changed);
  EXPECT_TRUE(check_edit_target(applied, "soul", std::string("ops")));
  EXPECT_EQ(current_component_value(applied, "soul", std::string("ops"), "soul"), edit->second);
  config::AiConfig untouched = config;
  EXPECT_EQ(error_of(apply_edit_to_config(untouched, "soul", std::string("ops"), "soul", json{{"soul", 1}})).rfind(
                "解析人格快照失败: ", 0),
            0u);
  EXPECT_EQ(untouched, config);
}

TEST(ComponentEdits, TheRefusalsOfEachComponent) {
  const config::AiConfig config = base_config();
  const struct {
    const char* component;
    std::optional<std::string> target;
    const char* field;
    json value;
    const char* error;
  } cases[] = {
      {"soul", std::nullopt, "soul", "x", "soul 编辑必须提供 target（Agent id）"},
      {"soul", std::string("  "), "soul", "x", "soul 编辑必须提供 target（Agent id）"},
      {"soul", std::string("ops"), "soul", 5, "soul 编辑的 value 必须是字符串"},
      {"prompt", std::nullopt, "system_prompt", "x", "prompt 编辑必须提供 target（Agent id）"},
      {"prompt", std::string("rev"), "description", "A valid text", "prompt 编辑只支持 field=system_prompt"},
      {"prompt", std::string("rev"), "system_prompt", 5, "prompt 编辑的 value 必须是字符串"},
      {"prompt", std::string("Reviewer"), "system_prompt", "x",
       "自定义 Agent `Reviewer` 不存在；prompt 编辑只支持已存在的自定义 Agent"},
      {"prompt", std::string("rev"), "system_prompt", " \n", "prompt 不能为空"},
      {"config", std::string(""), "memory.keep_recent_turns", 8, "config 编辑不接受 target"},
      {"skill_desc", std::nullopt, "description", "x", "skill/tool 编辑必须提供 target（Agent id）"},
      {"souls", std::nullopt, "x", "x", "未知编辑组件 `souls`（可选 config / soul / prompt / skill_desc / tool_desc）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.component) + " " + c.error);
    EXPECT_EQ(error_of(build_candidate_edit(config, c.component, c.target, c.field, c.value)), c.error);
  }
  config::AiConfig copy = config;
  EXPECT_EQ(error_of(apply_edit_to_config(copy, "config", std::string("x"), "memory.keep_recent_turns", 8)),
            "config 编辑不接受 target");
  EXPECT_EQ(error_of(apply_edit_to_config(copy, "tool_desc", std::string("t"), "description", "x")),
            "skill/tool 描述由制品存储落盘，不能在配置副本上应用");
  EXPECT_EQ(copy, config);
}

TEST(ComponentEdits, APromptEditAddressesTheCustomAgentById) {
  const config::AiConfig config = base_config();
  const auto edit = build_candidate_edit(config, "prompt", std::string("rev2"), "system_prompt", "Be brief.");
  ASSERT_TRUE(edit) << edit.error().message;
  EXPECT_EQ(edit->first["system_prompt"], "Other.");
  EXPECT_EQ(edit->second["system_prompt"], "Be brief.");
  EXPECT_EQ(edit->second["id"], "rev2");

  config::AiConfig applied = config;
  ASSERT_TRUE(apply_edit_to_config(applied, "prompt", std::string("rev2"), "system_prompt", edit->second));
  EXPECT_EQ(applied.custom_agents[0], config.custom_agents[0]);
  EXPECT_EQ(applied.custom_agents[1].system_prompt, "Be brief.");
  EXPECT_EQ(error_of(apply_edit_to_config(applied, "prompt", std::string("rev"), "system_prompt", edit->second)),
            "prompt 快照的 Agent id 与 target 不一致");
  // The agent deleted meanwhile: the stored profile comes back at the end.
  applied.custom_agents.erase(applied.custom_agents.begin() + 1);
  ASSERT_TRUE(apply_edit_to_config(applied, "prompt", std::string("rev2"), "system_prompt", edit->first));
  ASSERT_EQ(applied.custom_agents.size(), 2u);
  EXPECT_EQ(applied.custom_agents[1], config.custom_agents[1]);
  EXPECT_EQ(current_component_value(applied, "prompt", std::string("rev2"), "system_prompt"), edit->first);
  applied.custom_agents[1].system_prompt = std::string(16385, 'x');
  EXPECT_EQ(error_of(check_edit_target(applied, "prompt", std::string("rev2"))),
            "prompt 16385 字节，超过上限 16384 字节；请精简");
}

TEST(ComponentEdits, AConfigEditGivesTheValuesAtItsPath) {
  const config::AiConfig config = base_config();
  const auto edit = build_candidate_edit(config, "", std::nullopt, "memory.keep_recent_turns", 9);
  ASSERT_TRUE(edit) << edit.error().message;
  EXPECT_EQ(edit->first, config.memory.keep_recent_turns);
  EXPECT_EQ(edit->second, 9);
  config::AiConfig applied = config;
  ASSERT_TRUE(apply_edit_to_config(applied, "config", std::nullopt, "memory.keep_recent_turns", edit->second));
  EXPECT_EQ(applied.memory.keep_recent_turns, 9u);
  EXPECT_EQ(current_component_value(applied, "config", std::nullopt, "memory.keep_recent_turns"), 9);
  EXPECT_TRUE(check_edit_target(applied, "config", std::nullopt));
}

TEST(ComponentEdits, CurrentValuesAreNullWhereThereIsNothingToReport) {
  std::filesystem::remove(artifact_file_path(ArtifactKind::Skill));
  const config::AiConfig config = base_config();
  const struct {
    const char* component;
    std::optional<std::string> target;
  } cases[] = {
      {"soul", std::nullopt},       {"prompt", std::string("nobody")}, {"prompt", std::nullopt},
      {"skill_desc", std::string("none")}, {"tool_desc", std::nullopt},    {"souls", std::string("ops")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    EXPECT_EQ(current_component_value(config, c.component, c.target, "f"), nullptr);
  }
  EXPECT_EQ(current_component_value(config, "config", std::nullopt, "no.such.path"), nullptr);
}

TEST(ComponentEdits, DescriptionEditsGoToTheirFile) {
  zelt::testing::write_file(artifact_file_path(ArtifactKind::Skill),
                            R"({"customs":[{"id":"review","description":"旧"}]})");
  const config::AiConfig config = base_config();
  const auto edit = build_candidate_edit(config, "skill_desc", std::string(" review "), "description", "新");
  ASSERT_TRUE(edit) << edit.error().message;
  EXPECT_EQ(*edit, (std::pair<json, json>{"旧", "新"}));
  EXPECT_TRUE(check_edit_target(config, "skill_desc", std::string("review")));
  EXPECT_EQ(current_component_value(config, "SKILL_DESC", std::string("review"), "description"), "旧");
  std::filesystem::remove(artifact_file_path(ArtifactKind::Skill));
}

}  // namespace
}  // namespace zelt::evolution
