// The bounds of every text a self-evolution edit may write into what later system prompts carry:
// an agent's persona, a custom agent's system prompt, a skill's or custom tool's description.
// Each check is size first (bytes of the text as given), then lines (as a line iterator counts
// them: a final line break opens no line, "\r\n" is one break), then a literal that looks like a
// credential; the first failure's text is returned. A text over a limit is refused, never cut.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ai/config/agent_init_config.hpp"
#include "base/error.hpp"

namespace zelt::evolution {

inline constexpr std::size_t kPersonaTextBytes = 12288;
inline constexpr std::size_t kPersonaTextLines = 100;
inline constexpr std::size_t kPromptTextBytes = 16384;
inline constexpr std::size_t kPromptTextLines = 200;
inline constexpr std::size_t kDescriptionTextBytes = 1024;
inline constexpr std::size_t kDescriptionTextLines = 20;

// The persona text: soul, operating_rules, user_context, custom_instructions and
// full_prompt_override joined by one line feed each (so an empty persona is four line feeds).
std::string persona_text(const config::AgentSoulConfig& persona);

// The persona text within 12288 bytes and 100 lines, without a credential literal. May be empty.
Result<void> check_persona_text(const config::AgentSoulConfig& persona);

// A system prompt: not blank, within 16384 bytes and 200 lines, without a credential literal.
Result<void> check_prompt_text(std::string_view text);

// A description: not blank, within 1024 bytes and 20 lines, without a credential literal.
Result<void> check_description_text(std::string_view text);

}  // namespace zelt::evolution
