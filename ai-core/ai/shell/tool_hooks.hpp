// The user's tool hooks (`task.hooks`): a shell script run before and one run after each tool call
// of a turn. They observe only: nothing a hook does changes or stops the call. Each run is one
// "hook" record in the command audit, and each problem one WARN line under "ai.hooks".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/hook_settings.hpp"

namespace zelt::shell {

enum class HookPhase { Pre, Post };
enum class HookStatus { None, Ok, Err };

// `text` when it holds at most 16000 characters, else its first 16000 characters and "…".
std::string clip_hook_text(std::string_view text);

// Runs `script` with `sh -c` (the script is one argument: running it is the job), the agent's
// standard streams and environment plus ZELT_TOOL, ZELT_TOOL_ARGS (clipped), ZELT_HOOK_PHASE and,
// unless `status` is None, ZELT_TOOL_STATUS ("ok"/"err"). Polls every 50 ms; at `timeout_secs`
// (0 counts as 1) the hook's whole process group is killed. Blocks the calling thread; never
// fails towards the caller.
void run_tool_hook(std::uint32_t timeout_secs, std::string_view script, std::string_view tool,
                   std::string_view arguments, HookPhase phase, HookStatus status);

// The post hook of `settings`, with the call's outcome, when they are enabled and `post_tool` is
// not blank.
void run_post_tool_hook(const config::HookSettings& settings, std::string_view tool, std::string_view arguments,
                        bool succeeded);

}  // namespace zelt::shell
