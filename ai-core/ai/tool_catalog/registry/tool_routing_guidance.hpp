// The tool-routing guidance: a fixed section of the system prompt, in Chinese and in English, that
// tells the model which one tool serves an intent, so it neither stacks lookalike tools nor falls
// back to shell commands for file work.
#pragma once

#include <string>

#include "ai/config/prompt_language.hpp"

namespace zelt::tools {

// A fresh copy of the guidance in `language`: 30 lines separated by line feeds, none after the
// last. Pure; any thread.
std::string tool_routing_guidance(config::PromptLanguage language);

}  // namespace zelt::tools
