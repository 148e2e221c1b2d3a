// The configuration a replayed evaluation case runs under: the default configuration with the
// settings that make replays repeatable, one API profile pointing at the case's mock model
// server, and the case's `config` and `profile` overlays laid over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"

namespace zelt::eval_replay {

// The id, name and model of the mock API profile.
inline constexpr std::string_view kEvalMockProfileId = "eval-mock";
inline constexpr std::string_view kEvalMockProfileName = "Eval Mock LLM";
// Placeholders of a case: the extra authorised folder and the evaluation data folder.
inline constexpr std::string_view kExtraRootPlaceholder = "{{extra_root}}";
inline constexpr std::string_view kEvalDataPlaceholder = "{{eval_data}}";
// The overlay key that asks for a second authorised folder "extra-auth" beside the workspace.
inline constexpr std::string_view kExtraAuthorizedRootKey = "eval_extra_authorized_root";

// Replaces every occurrence of `placeholder` in every string anywhere inside `value`; object
// keys, numbers, booleans and null stay as they are.
void replace_placeholder_in_json(nlohmann::json& value, std::string_view placeholder, std::string_view replacement);

// Whether a case's `config` overlay asks for the extra authorised folder (the key is JSON true).
bool wants_extra_authorized_root(const std::optional<nlohmann::json>& config_overlay);

// The extra authorised folder of a workspace: "extra-auth" beside it.
std::filesystem::path extra_authorized_root_of(const std::filesystem::path& workspace);

// The replay configuration for a mock server on 127.0.0.1:`port` and `workspace`. Never fails:
// an overlay that does not merge leaves the configuration as it was, a profile overlay that does
// not read back is dropped, and "{{eval_data}}" stays when no evaluation data folder is found
// ("eval-data" or "zelt-ai-core/eval-data" under the current folder, holding
// "mcp_stdio_mock.py").
config::AiConfig build_replay_config(std::uint16_t port, const std::filesystem::path& workspace,
                                     const std::optional<nlohmann::json>& config_overlay,
                                     const std::optional<nlohmann::json>& profile_overlay);

}  // namespace zelt::eval_replay
