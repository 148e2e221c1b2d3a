// The three shapers every tool output passes before it becomes a tool message: secret masking
// with the per-tool cut of chatty outputs, the masking alone (for failure messages), and the fold
// of a long output that the conversation already holds word for word. They keep no state; the
// secret guard may register what its detector finds.
//
// Any thread; the secret guard's scope is the calling thread's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/secret_guard/secret_guard_config.hpp"

namespace zelt::session {

// Where an output came from, for the secret guard's scope: "{name} 命令" for the shell tools,
// "{name} {path}" (path cut to 160 bytes by truncate_with_note), "{name} {first} 等 {n} 个文件" or
// "{name} {first}" from a `paths` array, else the name.
std::string describe_result_source(std::string_view tool_name, const nlohmann::json& arguments);

// Masks `text` (in place): nothing when it is empty, masking is off or nothing looks secret;
// otherwise the level-1 detector (when `register_on_detect`) and the known-value masking.
void mask_text_secrets(std::string& text, const secret_guard::SecretGuardConfig& config);

// Masks the output under the scope of its source and cuts the outputs of the chatty tools to
// 8000 characters (3500 in a scheduled task): head and tail (two fifths head) or the head alone,
// with a note of what was left out. Names outside the cut table are only masked.
std::string guard_tool_result_secrets(const secret_guard::SecretGuardConfig& config, bool scheduled_task,
                                      std::string_view tool_name, const nlohmann::json& arguments,
                                      std::string text);

// The fold note when `text` has at least 2000 characters and an earlier tool message of `history`
// holds exactly that text; otherwise `text` itself.
std::string fold_repeated_tool_result(const std::vector<chat::ChatMessage>& history, std::string_view tool_name,
                                      std::string text);

}  // namespace zelt::session
