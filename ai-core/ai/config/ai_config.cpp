#include "ai/config/ai_config.hpp"

namespace zelt::config {

std::vector<ApiProfile> default_api_profiles() {
  std::vector<ApiProfile> profiles;
  std::string active_id;
  normalize_api_profiles(profiles, active_id);
  return profiles;
}

AiConfig::AiConfig() = default;
AiConfig::AiConfig(const AiConfig&) = default;
AiConfig::AiConfig(AiConfig&&) noexcept = default;
AiConfig& AiConfig::operator=(const AiConfig&) = default;
AiConfig& AiConfig::operator=(AiConfig&&) noexcept = default;
AiConfig::~AiConfig() = default;
bool AiConfig::operator==(const AiConfig&) const = default;

AiConfig default_ai_config() { return AiConfig{}; }

AgentTaskSettings default_ai_settings_section() { return default_agent_task_settings(); }

std::vector<McpServerConfig> default_mcp_servers() { return {default_mcp_filesystem_server()}; }

}  // namespace zelt::config
