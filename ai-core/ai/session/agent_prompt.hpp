// The persona system prompt: the stable system message of every request, which tells the model
// who answers (identity, character, operating rules, tone), what it knows about the user, its
// responsibilities, the project's own instruction file, the task workflow, the tool routing table
// and how secret references work. The volatile state of a turn travels elsewhere (in the runtime
// context appended to the newest user message), so this text changes only when the configuration,
// the agent or the project's instruction file does, and request preparation may cache it.
//
// Also here: the five built-in persona presets of the role ids and the effective persona of an
// agent (its customised entry under `agent_init`, else the preset). Every text comes from
// prompt_texts.hpp in the configuration's prompt language. Pure functions of their arguments and
// of the installed hook-guide source; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/agent_init_config.hpp"
#include "ai/config/agent_profile.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/prompt_language.hpp"

namespace zelt::session {

// The built-in persona of `role_id` in `language`: one of the presets of "developer", "editor",
// "ops" and "assistant" (exact, case-sensitive: "Developer" is no match), the default preset for
// any other id. `display_name`, `role_description`, `custom_instructions` and
// `full_prompt_override` are empty and `customized` is false in every preset.
config::AgentSoulConfig builtin_role_prompts(std::string_view role_id, config::PromptLanguage language);

// The effective persona of `agent_id`: a copy of the entry of `soul_settings.agents` under that
// id (exact, case-sensitive) when there is one whose `customized` is true; otherwise
// builtin_role_prompts(agent_id, language).
config::AgentSoulConfig agent_prompt_profile(const config::AgentInitConfig& soul_settings, std::string_view agent_id,
                                             config::PromptLanguage language);

// Gives every built-in agent without an entry under `agent_init.agents` its built-in persona in
// `language`, in the built-in order; entries already there stay as they are.
void ensure_builtin_personas(config::AgentInitConfig& agent_init, config::PromptLanguage language);

// Makes the configuration loader (and the project overlay's merge) complete the personas with
// ensure_builtin_personas in the configuration's prompt language. Once, at start-up.
void install_builtin_personas_pass();

// The persona prompt of `profile` with the persona `soul`.
//
// A `soul.full_prompt_override` that is not blank is returned unchanged, alone. Otherwise the
// parts below are joined by one blank line (two line feeds); a headed part is its heading, a line
// feed and its body; trimmed means without surrounding Unicode white space:
//   1. identity: heading, "You are **{name}**. {description}" and the maker sentence;
//   2. SOUL: heading and the trimmed `soul` (present even when empty);
//   3. operating rules: heading and the trimmed `operating_rules` (always present);
//   4. the task-intake rules;
//   5. tone: heading and "Tone: {name} — {description}" of `soul.tone`;
//   6. user context, only when there is text: the trimmed `global_user_context` and the trimmed
//      `soul.user_context`, joined by a line feed when both are present;
//   7. responsibilities, only when the trimmed `profile.system_prompt` is not empty;
//   8. additional instructions, only when the trimmed `soul.custom_instructions` is not empty;
//   9. project instructions: heading, the trimmed `project_instructions`, a blank line, the
//      maintenance note and the large-read discipline; when they are absent or blank, heading,
//      the missing-file note and the large-read discipline;
//  10. the task workflow: the short one when `light_mode` is set, else the long one;
//  11. the tool routing table of the tool catalogue;
//  12. the secret-reference note;
//  13. the automation-hook guide, only when `light_mode` is off, `include_hook_guide` is set and
//      the installed guide source gives a text.
std::string build_persona_prompt(const config::AgentProfile& profile, const config::AgentSoulConfig& soul,
                                 std::string_view global_user_context,
                                 std::optional<std::string_view> project_instructions,
                                 config::PromptLanguage language, bool light_mode, bool include_hook_guide);

// The system prompt of `agent_id` under `config`, as request preparation sends it:
// build_persona_prompt with the agent's profile (agents::resolve_agent_profile over the
// configuration's `custom_agents`, then the built-in agents, in `prompt_language`), its effective
// persona (agent_prompt_profile over `agent_init`), `agent_init.global_user_context`,
// `project_instructions` (as load_project_instructions gave them for the session's project),
// `prompt_language`, `local_light_mode`, and the hook guide when the task settings' tool hooks
// are enabled with a `pre_tool` or `post_tool` command that is not blank.
//
// Absent when no profile has that id; the caller then uses its own default system prompt.
std::optional<std::string> build_agent_identity_prompt(const config::AiConfig& config, std::string_view agent_id,
                                                       std::optional<std::string_view> project_instructions);
// The same for a profile the caller resolved already (`agent_id` names its persona).
std::string build_agent_identity_prompt(const config::AiConfig& config, const config::AgentProfile& profile,
                                        std::string_view agent_id, std::optional<std::string_view> project_instructions);

// Where the prompt takes the guide of the external automation hook API from: the
// self-configuration side installs it once at start. Until one is installed this build knows no
// guide, and the prompt leaves the part out rather than inventing one. Answers absent when it has
// no guide for the language.
using AutomationHookGuideSource = std::function<std::optional<std::string>(config::PromptLanguage)>;

// Fills the process-wide source once; a later call, and an empty function, change nothing.
void install_automation_hook_guide_source(AutomationHookGuideSource source);

// The installed source's guide for `language`, asked anew on every call; absent while none is
// installed.
std::optional<std::string> automation_hook_guide(config::PromptLanguage language);

}  // namespace zelt::session
