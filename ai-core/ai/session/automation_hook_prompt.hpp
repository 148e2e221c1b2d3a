// The part of the system prompt that tells the agent how the agent server's external automation
// hook works and what state it is in (enabled or not, whether a dedicated token is set, the base
// address), so that it can guide a user who wants unattended runs from scripts, CI or monitoring.
// It names the `zelt-agent config set` commands for the settings, which the agent itself cannot
// change, and never shows a token. Any thread.
#pragma once

#include <string>

#include "ai/config/ai_config.hpp"

namespace zelt::session {

// The section for `config`, in English when `english` is set, else in Chinese.
std::string automation_hook_prompt_section(const config::AiConfig& config, bool english);

// The same for the configuration loaded afresh (the installed loader, else the global file).
std::string automation_hook_prompt_section(bool english);

// Makes the persona prompt take its hook guide from automation_hook_prompt_section. Once, at
// start-up.
void install_automation_hook_prompt_section();

}  // namespace zelt::session
