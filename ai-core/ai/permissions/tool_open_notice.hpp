// The notice the conversation shows when the user opens a tool, in the prompt language; the texts
// are in the message catalogues (common-tool-open-notice-*).
#pragma once

#include <string>
#include <string_view>

#include "ai/config/prompt_language.hpp"
#include "ai/permissions/grant_scope.hpp"

namespace zelt::permissions {

// The notice for `tool` opened with `scope`. Any thread.
std::string tool_open_notice(config::PromptLanguage language, std::string_view tool, GrantScope scope);

}  // namespace zelt::permissions
