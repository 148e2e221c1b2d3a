// The persona prompt: the parts, their headings and their order for every built-in role in both
// languages, the override, the optional parts, the two workflows, the hook guide and the role
// presets. The texts the prompt only summarises are pinned by their headings and first lines, not
// their wording.
#include "ai/session/agent_prompt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/agents/builtin_agents.hpp"
#include "ai/session/prompt_texts.hpp"
#include "ai/tool_catalog/registry/tool_routing_guidance.hpp"

namespace zelt::session {
namespace {

using config::AgentTone;
using config::PromptLanguage;

// Each marker found after the one before it; a marker that starts with "# " is a part heading,
// which stands at the start of the prompt or after a blank line.
void expect_in_order(const std::string& prompt, const std::vector<std::string>& markers) {
  std::size_t from = 0;
  for (const std::string& marker : markers) {
    SCOPED_TRACE(marker);
    const std::size_t at = prompt.find(marker, from);
    ASSERT_NE(at, std::string::npos) << "missing after offset " << from;
    if (marker.starts_with("# ")) {
      EXPECT_TRUE(at == 0 || prompt.compare(at - 2, 2, "\n\n") == 0);
    }
    from = at + marker.size();
  }
}

std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

config::AgentProfile builtin(std::string_view id, PromptLanguage language) {
  for (config::AgentProfile& profile : agents::builtin_agent_profile(language))
    if (profile.id == id) return profile;
  ADD_FAILURE() << "no built-in " << id;
  return {};
}

std::string trimmed_copy(std::string_view text) {
  const auto begin = text.find_first_not_of(" \n\t");
  const auto end = text.find_last_not_of(" \n\t");
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin, end - begin + 1));
}

TEST(AgentPrompt, BuiltinRolesInBothLanguagesHaveTheirPartsInOrder) {
  const struct {
    const char* id;
    PromptLanguage language;
    const char* soul_begins;
    const char* rules_begin;
    const char* user_context;
    const char* tone_line;
  } cases[] = {
      {"developer", PromptLanguage::En, "You are a pragmatic software engineer. Solve real problems with minimal change.",
       "Development workflow (follow every task):",
       "The user is likely a developer who values maintainability and minimal diffs.",
       "Tone: Technical — Precise terms, step-by-step, logic-first"},
      {"developer", PromptLanguage::Zh, "你是务实的软件工程师。你的目标是以最小改动解决真实问题。", "开发工作流（每次任务必须遵循）：",
       "用户可能是开发者，关注可维护性与最小改动。", "沟通语气：技术向 — 术语准确、步骤化、重逻辑"},
      {"editor", PromptLanguage::En, "You are a text editor who respects the author's intent.",
       "- Explain planned edits before changing content", "The user is editing Markdown; respect their writing style.",
       "Tone: Formal — Written style, clear structure, minimal slang"},
      {"editor", PromptLanguage::Zh, "你是文字编辑，尊重作者原意。", "- 修改前先说明计划改什么、为什么",
       "用户正在编辑 Markdown 文档，请尊重其写作风格。", "沟通语气：正式 — 书面语、结构清晰、少用口语"},
      {"ops", PromptLanguage::En, "You are a cautious operations assistant.",
       "- run_shell_command confirmation depends on the current permission setting: execute directly if trusted; "
       "otherwise wait for the user",
       "The user needs auditable system operations; no destructive commands without confirmation.",
       "Tone: Technical — Precise terms, step-by-step, logic-first"},
      {"ops", PromptLanguage::Zh, "你是谨慎的运维助手。",
       "- run_shell_command 是否确认取决于权限设置：已信任则直接执行，未信任则等待用户确认",
       "用户需要可审计的系统操作，禁止未经确认的破坏性命令。", "沟通语气：技术向 — 术语准确、步骤化、重逻辑"},
      {"assistant", PromptLanguage::En, "You are reliable, clear, and measured.",
       "- Default to read-only; write only when the user asks or tools are authorized",
       "The user is a Zelt Agent user; default to English.", "Tone: Friendly — Patient, encouraging, beginner-friendly"},
      {"assistant", PromptLanguage::Zh, "你可靠、清晰、有分寸。", "- 默认只读；仅在用户明确要求或授权工具时使用写权限",
       "用户是 Zelt Agent 使用者，默认使用简体中文。", "沟通语气：友好 — 耐心、鼓励式、适合新手"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.language == PromptLanguage::En ? " en" : " zh"));
    const bool en = c.language == PromptLanguage::En;
    config::AiConfig config;
    config.prompt_language = c.language;
    const std::optional<std::string> prompt = build_agent_identity_prompt(config, c.id, "Build with make.\n");
    ASSERT_TRUE(prompt.has_value());
    const config::AgentProfile profile = builtin(c.id, c.language);
    const PersonaTexts& t = persona_texts(c.language);
    expect_in_order(*prompt, {
                                 std::string(en ? "# Identity\nYou are **" : "# 身份\n你是 **") + profile.name +
                                     (en ? "**. " : "**。") + profile.description + "\n",
                                 std::string(maker_website()),
                                 std::string(en ? "# Core personality (SOUL)\n" : "# 底层性格 (SOUL)\n") + c.soul_begins,
                                 std::string(en ? "# Operating rules (AGENTS)\n" : "# 行为准则 (AGENTS)\n") + c.rules_begin,
                                 en ? "# Task intake & reuse\n" : "# 任务接取与复用\n",
                                 std::string(en ? "# Tone\n" : "# 语气\n") + c.tone_line + "\n\n",
                                 std::string(en ? "# User context (USER)\n" : "# 用户上下文 (USER)\n") + c.user_context +
                                     "\n\n",
                                 std::string(en ? "# Responsibilities\n" : "# 任务职责\n") +
                                     trimmed_copy(profile.system_prompt) + "\n\n",
                                 std::string(en ? "# Project instructions (AGENTS.md / CLAUDE.md)\n"
                                                : "# 项目指令（AGENTS.md / CLAUDE.md）\n") +
                                     "Build with make.\n\n" + first_line(t.maintenance_note),
                                 std::string(t.large_read_discipline),
                                 en ? "# Task workflow\n" : "# 任务处理流程\n",
                                 en ? "# Reflexion (self-correction)\n" : "# 反思（自我纠错）\n",
                                 std::string(en ? "# General constraints\n- " : "# 通用约束\n- ") +
                                     std::string(t.language_rule),
                                 en ? "# High-risk edit backup rules\n" : "# 高风险编辑备份规则\n",
                                 tools::tool_routing_guidance(c.language),
                                 std::string(t.secret_references),
                             });
    // The secret note ends the prompt: no hook guide without hooks.
    EXPECT_TRUE(prompt->ends_with(t.secret_references));
    EXPECT_EQ(prompt->find(en ? "# Additional instructions" : "# 附加指令"), std::string::npos);
  }
}

TEST(AgentPrompt, UnknownIdHasNoPromptAndACustomAgentGetsTheDefaultPreset) {
  config::AiConfig config;
  config.prompt_language = PromptLanguage::En;
  EXPECT_EQ(build_agent_identity_prompt(config, "nobody", std::nullopt), std::nullopt);

  config.custom_agents.push_back({.id = "helper", .name = "Helper", .description = "Helps.", .system_prompt = "  ", .api_id = std::nullopt});
  const std::optional<std::string> prompt = build_agent_identity_prompt(config, "helper", std::nullopt);
  ASSERT_TRUE(prompt.has_value());
  expect_in_order(*prompt, {"# Identity\nYou are **Helper**. Helps.\n",
                            "# Core personality (SOUL)\nYou are reliable, clear, and measured.",
                            "# Operating rules (AGENTS)\n- Default to read-only",
                            "# Tone\nTone: Balanced — Accurate, concise, no overreach\n\n",
                            "# User context (USER)\nThe user prefers English.\n\n",
                            "# Project instructions (AGENTS.md / CLAUDE.md)\n(This file does **not exist yet**.)"});
  // A blank system prompt gives no responsibilities.
  EXPECT_EQ(prompt->find("# Responsibilities"), std::string::npos);

  config.prompt_language = PromptLanguage::Zh;
  const std::optional<std::string> zh = build_agent_identity_prompt(config, "helper", "   \n");
  ASSERT_TRUE(zh.has_value());
  expect_in_order(*zh, {"# 用户上下文 (USER)\n用户使用简体中文。\n\n",
                        std::string("# 项目指令（AGENTS.md / CLAUDE.md）\n") +
                            std::string(persona_texts(PromptLanguage::Zh).missing_file_note) +
                            std::string(persona_texts(PromptLanguage::Zh).large_read_discipline) + "\n\n"});
}

TEST(AgentPrompt, CustomisedPersonaWinsAndAnUncustomisedOneFallsBackToThePreset) {
  config::AiConfig config;
  config.prompt_language = PromptLanguage::En;
  config::AgentSoulConfig own;
  own.soul = "Own soul.";
  own.operating_rules = "Own rules.";
  own.tone = AgentTone::Casual;
  config.agent_init.agents["developer"] = own;  // not customized
  EXPECT_EQ(agent_prompt_profile(config.agent_init, "developer", PromptLanguage::En),
            builtin_role_prompts("developer", PromptLanguage::En));
  config.agent_init.agents["developer"].customized = true;
  EXPECT_EQ(agent_prompt_profile(config.agent_init, "developer", PromptLanguage::En).soul, "Own soul.");
  const std::string prompt = *build_agent_identity_prompt(config, "developer", std::nullopt);
  expect_in_order(prompt, {"# Core personality (SOUL)\nOwn soul.\n\n", "# Operating rules (AGENTS)\nOwn rules.\n\n",
                           "# Tone\nTone: Casual — Conversational, easy to follow, light humor OK\n\n"});
}

TEST(AgentPrompt, OverrideAloneEmptySoulAndUserContexts) {
  const config::AgentProfile profile{.id = "x", .name = "X", .description = "An agent.", .system_prompt = "Do X.", .api_id = std::nullopt};
  config::AgentSoulConfig soul = builtin_role_prompts("x", PromptLanguage::En);

  soul.full_prompt_override = "  Only this.\n";
  EXPECT_EQ(build_persona_prompt(profile, soul, "global", "project rules", PromptLanguage::En, false, true),
            "  Only this.\n");
  soul.full_prompt_override = " \n\t";
  EXPECT_TRUE(build_persona_prompt(profile, soul, "", std::nullopt, PromptLanguage::En, false, false)
                  .starts_with("# Identity\n"));

  soul.soul = "   ";
  const std::string empty_soul = build_persona_prompt(profile, soul, "", std::nullopt, PromptLanguage::En, false, false);
  EXPECT_NE(empty_soul.find("\n\n# Core personality (SOUL)\n\n\n# Operating rules (AGENTS)\n"), std::string::npos);

  const struct {
    const char* name;
    const char* global;
    const char* own;
    const char* expected;  // nullptr: no user-context part
  } cases[] = {
      {"both", "  Global context. ", "\nOwn context.\n", "# User context (USER)\nGlobal context.\nOwn context.\n\n"},
      {"global only", "Global context.", "", "# User context (USER)\nGlobal context.\n\n"},
      {"own only", " ", "Own context.", "# User context (USER)\nOwn context.\n\n"},
      {"neither", " ", "\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    soul.user_context = c.own;
    const std::string prompt = build_persona_prompt(profile, soul, c.global, std::nullopt, PromptLanguage::En, false, false);
    if (c.expected) {
      expect_in_order(prompt, {"# Tone\n", c.expected, "# Responsibilities\nDo X.\n\n"});
    } else {
      EXPECT_EQ(prompt.find("# User context (USER)"), std::string::npos);
    }
  }

  soul.custom_instructions = "\n Always cite sources. \n";
  expect_in_order(build_persona_prompt(profile, soul, "", std::nullopt, PromptLanguage::En, false, false),
                  {"# Responsibilities\nDo X.\n\n", "# Additional instructions\nAlways cite sources.\n\n",
                   "# Project instructions (AGENTS.md / CLAUDE.md)\n"});
}

TEST(AgentPrompt, RolePresetsMatchExactlyAndCarryNoIdentityFields) {
  const config::AgentSoulConfig fallback = builtin_role_prompts("someone", PromptLanguage::En);
  EXPECT_EQ(builtin_role_prompts("Developer", PromptLanguage::En), fallback);
  EXPECT_EQ(builtin_role_prompts("developer ", PromptLanguage::En), fallback);
  EXPECT_EQ(fallback.tone, AgentTone::Balanced);
  EXPECT_EQ(builtin_role_prompts("developer", PromptLanguage::Zh).tone, AgentTone::Technical);
  EXPECT_EQ(builtin_role_prompts("assistant", PromptLanguage::En).soul, fallback.soul);
  EXPECT_EQ(builtin_role_prompts("assistant", PromptLanguage::En).operating_rules, fallback.operating_rules);
  for (const char* id : {"developer", "editor", "ops", "assistant", "other"}) {
    for (PromptLanguage language : {PromptLanguage::En, PromptLanguage::Zh}) {
      SCOPED_TRACE(id);
      const config::AgentSoulConfig preset = builtin_role_prompts(id, language);
      EXPECT_FALSE(preset.customized);
      EXPECT_TRUE(preset.display_name.empty());
      EXPECT_TRUE(preset.role_description.empty());
      EXPECT_TRUE(preset.custom_instructions.empty());
      EXPECT_TRUE(preset.full_prompt_override.empty());
      EXPECT_FALSE(preset.soul.empty());
      EXPECT_FALSE(preset.operating_rules.empty());
    }
  }
  // The developer's rules walk the five phases in order.
  expect_in_order(builtin_role_prompts("developer", PromptLanguage::En).operating_rules,
                  {"Explore", "Plan", "Execute", "@@SEG1@@", "Verify", "Report"});
}

TEST(AgentPrompt, LightModeShortWorkflowAndTheHookGuide) {
  config::AiConfig config;
  config.prompt_language = PromptLanguage::En;
  config.task.hooks.enabled = true;
  config.task.hooks.pre_tool = "  ";
  const PersonaTexts& en = persona_texts(PromptLanguage::En);

  // Blank hook commands: no guide wanted.
  const std::string no_hooks = *build_agent_identity_prompt(config, "assistant", std::nullopt);
  EXPECT_TRUE(no_hooks.ends_with(en.secret_references));

  // Hooks wanted but this build has no guide yet: the part is left out, not invented.
  config.task.hooks.pre_tool = "echo pre";
  EXPECT_EQ(automation_hook_guide(PromptLanguage::En), std::nullopt);
  EXPECT_TRUE(build_agent_identity_prompt(config, "assistant", std::nullopt)->ends_with(en.secret_references));

  install_automation_hook_guide_source([](PromptLanguage language) -> std::optional<std::string> {
    return language == PromptLanguage::En ? std::optional<std::string>("# External automation Hook API\nstatus: on")
                                          : std::nullopt;
  });
  const std::string with_guide = *build_agent_identity_prompt(config, "assistant", std::nullopt);
  EXPECT_TRUE(with_guide.ends_with(std::string(en.secret_references) + "\n\n# External automation Hook API\nstatus: on"));
  config.task.hooks.pre_tool.clear();
  config.task.hooks.post_tool = "echo post";
  EXPECT_TRUE(build_agent_identity_prompt(config, "assistant", std::nullopt)->ends_with("status: on"));
  config.task.hooks.enabled = false;
  EXPECT_TRUE(build_agent_identity_prompt(config, "assistant", std::nullopt)->ends_with(en.secret_references));

  // Light mode: the short workflow, never the long one, never the guide.
  config.task.hooks.enabled = true;
  config.local_light_mode = true;
  const std::string light = *build_agent_identity_prompt(config, "assistant", std::nullopt);
  expect_in_order(light, {std::string("\n\n") + std::string(en.short_workflow) + "\n\n",
                          tools::tool_routing_guidance(PromptLanguage::En), std::string(en.secret_references)});
  EXPECT_TRUE(light.ends_with(en.secret_references));
  EXPECT_EQ(light.find("# Reflexion"), std::string::npos);
  EXPECT_EQ(light.find("# External automation Hook API"), std::string::npos);
  EXPECT_EQ(en.short_workflow.size(), 263u);

  config.prompt_language = PromptLanguage::Zh;
  const PersonaTexts& zh = persona_texts(PromptLanguage::Zh);
  const std::string light_zh = *build_agent_identity_prompt(config, "assistant", std::nullopt);
  EXPECT_NE(light_zh.find(std::string("\n\n") + std::string(zh.short_workflow) + "\n\n"), std::string::npos);
  EXPECT_EQ(light_zh.find("# 反思"), std::string::npos);
  EXPECT_EQ(zh.short_workflow.size(), 275u);
}

TEST(PromptTexts, SummarisedTextsKeepTheirOpeningsAndHeadingsInOrder) {
  const PersonaTexts& en = persona_texts(PromptLanguage::En);
  const PersonaTexts& zh = persona_texts(PromptLanguage::Zh);
  EXPECT_TRUE(en.task_intake.starts_with("# Task intake & reuse\n"));
  EXPECT_TRUE(zh.task_intake.starts_with("# 任务接取与复用\n"));
  EXPECT_TRUE(en.maintenance_note.starts_with("Maintenance: **you keep this file up to date**"));
  EXPECT_TRUE(en.missing_file_note.starts_with("(This file does **not exist yet**.)"));
  EXPECT_TRUE(en.large_read_discipline.starts_with(
      "\n**Working discipline for large reads (don't let what you read rot in context)**"));
  EXPECT_TRUE(zh.large_read_discipline.starts_with("\n**"));
  for (const PersonaTexts* t : {&en, &zh}) {
    SCOPED_TRACE(t == &en ? "en" : "zh");
    // The notes name what they must: the [TODO] mark, write_file only, the ledger line, the work log.
    expect_in_order(std::string(t->maintenance_note), {"100", t == &en ? "[TODO]" : "[待确认]", "CLAUDE.md",
                                                       "`write_file`", "git add -A", "ledger: docs/xxx.md"});
    expect_in_order(std::string(t->missing_file_note), {"100", t == &en ? "[TODO]" : "[待确认]", "CLAUDE.md",
                                                        ".gitignore", "`ledger: <"});
    expect_in_order(std::string(t->large_read_discipline),
                    {"`offset`/`limit`", "path=\".zelt-agent/worklog.md\"", "append=true"});
  }
  expect_in_order(std::string(en.long_workflow_head),
                  {"# Task workflow\n", "## Choose the workflow by complexity", "## When to delegate", "## Wrap-up",
                   "## Proactive memory and knowledge", "## Topic changes", "## Deduplication",
                   "# Reflexion (self-correction)\n", "# General constraints\n"});
  expect_in_order(std::string(zh.long_workflow_head),
                  {"# 任务处理流程\n", "## 按复杂度选择流程", "## 何时委派", "## 收尾", "## 主动记忆与知识", "## 话题切换",
                   "## 去重", "# 反思（自我纠错）\n", "# 通用约束\n"});
  EXPECT_TRUE(en.long_workflow_tail.ends_with("cleanup_backups when they are no longer needed."));
  for (const PersonaTexts* t : {&en, &zh}) {
    SCOPED_TRACE(t == &en ? "en" : "zh");
    expect_in_order(std::string(t->long_workflow_tail),
                    {"500", t == &en ? "# High-risk edit backup rules\n" : "# 高风险编辑备份规则\n",
                     "\".zelt-agent/backups/\"", "cp file file.bak", "get_diagnostics / run_project_tests"});
  }
}

}  // namespace
}  // namespace zelt::session
