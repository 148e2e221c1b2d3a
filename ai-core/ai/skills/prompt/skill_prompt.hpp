// How skills reach the model: the catalogue section and the active-skills section of every turn's
// system prompt, the texts of the skill tools (a loaded skill, the list), the agent's skill
// allow-list and the ranking that activates skills for a user's message. Every text exists in
// Chinese and English, chosen by the configured prompt language. Pure apart from reading the
// usage statistics where a text shows badges; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/agent_capability.hpp"
#include "ai/config/agent_task_settings.hpp"
#include "ai/config/prompt_language.hpp"
#include "ai/skills/prompt/active_skill.hpp"
#include "ai/skills/skill_registry.hpp"

namespace zelt::skills {

// What the skill sections make of a prompt: the new text and the tools the active skills allow
// without asking, in order with repeats.
struct SkillPromptSections {
  std::string prompt;
  std::vector<std::string> auto_allowed_tools;
};

// What the catalogue section needs beside the registry.
struct SkillCatalogueOptions {
  config::PromptLanguage language = config::PromptLanguage::Zh;
  // The agent's allow-list; none: every skill.
  std::optional<std::vector<std::string>> skills_allow;
  config::SkillsCatalogMode mode = config::SkillsCatalogMode::Full;
  std::optional<std::filesystem::path> workspace_root;
};

// The catalogue section (when `add_catalogue`) after "\n\n---\n\n", then the active skills'
// section. Tools of skills read from the workspace's own skill folders are not returned: such
// folders arrive with any cloned repository and were never reviewed.
SkillPromptSections skill_prompt_sections(std::string prompt, std::span<const ActiveSkill> active,
                                          const SkillRegistry& registry, bool add_catalogue,
                                          const SkillCatalogueOptions& options);

// The catalogue section in the chosen mode; empty when no skill is left.
std::string skill_catalogue_prompt(const SkillRegistry& registry, const SkillCatalogueOptions& options);

// `prompt` with the "# 当前激活的技能指令" section of the active skills that exist (switched off
// ones too), and their auto-allowed tools; unchanged when none exists.
SkillPromptSections active_skills_section(std::string prompt, std::span<const ActiveSkill> active,
                                          const SkillRegistry& registry, config::PromptLanguage language);

// The text a loaded skill answers with: "# 技能 {name} (`{id}`)" and its instructions, with the
// path hint when the skill was read from a folder, and then the files of its `scripts/`,
// `references/` and `assets/` folders ("可读文件: `scripts/run.sh`, …") when it has any.
std::string skill_header_text(const Skill& skill, config::PromptLanguage language);

// The skill list of the list tool, marking the ids in `active_ids` as loaded.
std::string skill_list_text(const SkillRegistry& registry, std::span<const std::string> active_ids,
                            config::PromptLanguage language);

// Bypasses of the agent's allow-list.
struct SkillAllowBypass {
  bool named_in_message = false;
  bool active_user_named = false;
};

// None when `agent_id` may load `skill_id` (a bypass, no capability entry, no list, or the id in
// it); otherwise the refusal text naming the agent and the skill.
std::optional<std::string> skill_allowlist_block_message(std::string_view skill_id, std::string_view agent_id,
                                                         const config::AgentCapability* capability,
                                                         SkillAllowBypass bypass, config::PromptLanguage language);

// Whether the user's message names the skill: its id or name as a word, or its id with "/skill"
// or a load phrase.
bool user_named_skill(std::string_view message, std::string_view skill_id, const SkillRegistry& registry);

// Whether lower-cased `text` names lower-cased `token`: equal, in backquotes, or as a whole run of
// ASCII letters, digits, "-" and "_".
bool text_mentions_token(std::string_view text, std::string_view token);

// At most `count` ids of the catalogue ranked for `message` and `agent_id`, best first (ties by
// id). The score starts at 2 for a skill meant for the agent (or for every agent); the tags, the id
// and the shared words count where they occur as words: a Latin-script end must meet a word
// boundary ("search" is not in "research"), CJK matches anywhere.
std::vector<std::string> rank_skills_for_message(const SkillRegistry& registry, std::string_view message,
                                                 std::string_view agent_id, std::size_t count);

// The ids of rank_skills_for_message's order (without a limit) that the message itself matched
// by a tag, the id or a shared word: what the automatic activation may take. The starting score
// alone would activate the first recommended skills on every first message.
std::vector<std::string> matched_skills_for_message(const SkillRegistry& registry, std::string_view message,
                                                    std::string_view agent_id);

}  // namespace zelt::skills
