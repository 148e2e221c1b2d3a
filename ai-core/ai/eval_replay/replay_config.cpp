#include "ai/eval_replay/replay_config.hpp"

#include <system_error>

#include <fmt/format.h>

#include "ai/config/api_profile.hpp"
#include "ai/config/config_overlay.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "base/record/record.hpp"

namespace zelt::eval_replay {
namespace {

// A fixed, non-secret key of eight characters: the mock server never checks it.
constexpr std::string_view kEvalMockApiKey = "eval-key";

std::optional<std::filesystem::path> find_eval_data_folder() {
  std::error_code ec;
  const auto current = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  for (const auto& folder : {current / "eval-data", current / "zelt-ai-core" / "eval-data"}) {
    if (std::filesystem::exists(folder / "mcp_stdio_mock.py", ec)) return folder;
  }
  return std::nullopt;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

void replace_placeholder_in_json(nlohmann::json& value, std::string_view placeholder, std::string_view replacement) {
  if (value.is_string()) {
    replace_all(value.get_ref<std::string&>(), placeholder, replacement);
  } else if (value.is_array() || value.is_object()) {
    for (auto& item : value) replace_placeholder_in_json(item, placeholder, replacement);
  }
}

bool wants_extra_authorized_root(const std::optional<nlohmann::json>& config_overlay) {
  if (!config_overlay || !config_overlay->is_object()) return false;
  const auto it = config_overlay->find(kExtraAuthorizedRootKey);
  return it != config_overlay->end() && it->is_boolean() && it->get<bool>();
}

std::filesystem::path extra_authorized_root_of(const std::filesystem::path& workspace) {
  return workspace.parent_path() / "extra-auth";
}

config::AiConfig build_replay_config(std::uint16_t port, const std::filesystem::path& workspace,
                                     const std::optional<nlohmann::json>& config_overlay,
                                     const std::optional<nlohmann::json>& profile_overlay) {
  std::optional<nlohmann::json> overlay = config_overlay;
  if (overlay) {
    if (const auto data = find_eval_data_folder()) replace_placeholder_in_json(*overlay, kEvalDataPlaceholder, data->string());
  }

  config::AiConfig config = config::default_ai_config();
  config.enabled = true;
  config.initialized = true;
  config.response_cache_enabled = false;
  config.streaming_enabled = false;  // the mock server never streams
  auto profile = config::new_api_profile(kEvalMockProfileId, kEvalMockProfileName);
  profile.base_url = fmt::format("http://127.0.0.1:{}/v1", port);
  profile.api_key = std::string(kEvalMockApiKey);
  profile.model = std::string(kEvalMockProfileId);
  profile.context_window_tokens = 128000;
  config.api_profiles = {profile};
  config.active_api_id = std::string(kEvalMockProfileId);
  config.api_switch_mode = config::ApiSwitchMode::Manual;

  auto& p = config.permissions;
  p.file = {.read = true, .write = true};
  p.project = {.read = true, .write = true};
  p.system.shell = true;
  p.system.sudo = true;
  p.system.sudo_password.clear();
  p.app.control = true;
  p.network.web_search = true;
  p.security = {.allow_curl_wget = false, .allow_pipe_to_shell = false, .allow_base64_exec = false,
                .block_destructive = true};
  p.memory.sensitive_read = false;
  p.tool_overrides.clear();
  p.allowed_write_prefixes.clear();
  p.user_customized = false;

  config.task.completion_criteria.allowed_path_prefixes = {"src"};
  config.task.auto_trust_developer_write = true;
  config.task.plan_mode = config::PlanMode::Execute;
  config.task.terminal.os_sandbox = config::OsSandboxMode::Off;
  config.token_limits.enforce = false;
  config.project_root = workspace.string();
  config.default_workspace = workspace.string();
  config.authorized_roots.clear();
  config::add_authorized_root(config, workspace);
  config.memory.enabled = false;
  config.web_search.enabled = false;
  config.browser.enabled = false;

  if (overlay && wants_extra_authorized_root(overlay)) {
    const auto extra = extra_authorized_root_of(workspace);
    std::error_code ec;
    std::filesystem::create_directories(extra, ec);
    config::add_authorized_root(config, extra);
  }
  if (overlay) config::apply_config_update(config, *overlay);

  if (profile_overlay && profile_overlay->is_object() && !config.api_profiles.empty()) {
    auto value = record::to_json(config.api_profiles.front());
    if (value.is_object()) {
      for (const auto& [key, item] : profile_overlay->items()) value[key] = item;
      if (auto read = record::from_json<config::ApiProfile>(value)) config.api_profiles.front() = std::move(*read);
    }
  }
  return config;
}

}  // namespace zelt::eval_replay
