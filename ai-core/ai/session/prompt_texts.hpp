// The fixed texts of the persona system prompt, in Chinese and in English: the part headings, the
// identity sentence, the task-intake rules, the notes of the project-instruction part, the two task
// workflows, the secret-reference note, the tone names and the texts of the built-in role
// presets. All of them live here, and only here, so that the prompt builder (agent_prompt.hpp)
// holds no wording of its own. Static storage; any thread.
#pragma once

#include <string_view>

#include "ai/config/agent_init_config.hpp"
#include "ai/config/prompt_language.hpp"

namespace zelt::session {

// The web address the identity sentence names as the maker's official website.
std::string_view maker_website();

struct PersonaTexts {
  // Headings of the headed parts, in prompt order.
  std::string_view identity_heading;
  std::string_view soul_heading;
  std::string_view rules_heading;
  std::string_view tone_heading;
  std::string_view user_heading;
  std::string_view responsibilities_heading;
  std::string_view additional_heading;
  std::string_view project_heading;
  // The body of the identity part before the maker sentence: "{0}\nYou are **{1}**. {2}\n"
  // with the heading, the agent's name and its description.
  std::string_view identity_format;
  // The maker sentence, with the website address in place of its one "{}".
  std::string_view maker_sentence_format;
  // "# Task intake & reuse" with its rules.
  std::string_view task_intake;
  // "Tone: {0} — {1}" with the tone's name and description.
  std::string_view tone_format;
  // The notes of the project-instruction part: the maintenance note that follows a present
  // file, the note that stands in for a missing one, and the large-read discipline (it begins
  // with a line feed) that ends the part either way.
  std::string_view maintenance_note;
  std::string_view missing_file_note;
  std::string_view large_read_discipline;
  // The workflow of the local light mode.
  std::string_view short_workflow;
  // The full workflow: `long_workflow_head`, the language rule, `long_workflow_tail`.
  std::string_view long_workflow_head;
  std::string_view language_rule;
  std::string_view long_workflow_tail;
  std::string_view secret_references;
};

const PersonaTexts& persona_texts(config::PromptLanguage language);

// The tone's name and description as the tone part shows them.
std::string_view tone_name(config::AgentTone tone, config::PromptLanguage language);
std::string_view tone_description(config::AgentTone tone, config::PromptLanguage language);

// The texts of one built-in role preset.
struct RolePresetTexts {
  std::string_view soul;
  std::string_view operating_rules;
  std::string_view user_context;
  config::AgentTone tone;
};

// The preset of "developer", "editor", "ops" or "assistant" (exact, case-sensitive); the default
// preset for any other id.
RolePresetTexts role_preset_texts(std::string_view role_id, config::PromptLanguage language);

}  // namespace zelt::session
