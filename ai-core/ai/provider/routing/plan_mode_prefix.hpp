// The question-mark prefix with which a remote chat user asks for plan mode for one message: the
// agent clarifies the request and sets up steps for approval before it writes anything. Pure; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::provider {

// The text, trimmed, when it starts with "?" or the full-width "？" (a space after the mark
// allowed) followed by a non-blank rest: that rest, trimmed. Otherwise none (a lone mark, or a
// mark at the end only, asks for nothing).
std::optional<std::string> parse_plan_mode_prefix(std::string_view text);

// The text the turn uses: without the prefix when there is one, and then `plan_mode_active` (the
// flag of the turn's configuration copy) is set; otherwise the text unchanged and the flag
// untouched.
std::string take_plan_mode_prefix(bool& plan_mode_active, std::string text);

}  // namespace zelt::provider
