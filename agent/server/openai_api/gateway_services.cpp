#include "agent/server/openai_api/gateway_services.hpp"

#include <mutex>

#include "agent/server/openai_api/chat_completion.hpp"
#include "agent/server/openai_api/gateway_settings.hpp"
#include "ai/agents/agent_resolution.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/remote/pool.hpp"
#include "ai/remote/pooled_turn.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/project_instructions.hpp"

namespace zelt::openai_api {

namespace {

provider::GatewayServices standard_services() {
  provider::GatewayServices s;
  s.load_config = [] { return config_store::current_ai_config_shared(); };
  s.is_ai_configured = [](const config::AiConfig& config) { return config::ai_configured_hooked(config); };
  s.validate_messages = [](const provider::ChatCompletionsRequest& request) {
    return validate_gateway_messages(request, load_gateway_settings());
  };
  s.resolve_agent = [](const config::AiConfig& config, std::string_view agent_id) {
    return agents::resolve_agent_profile(agent_id, config.custom_agents, config.prompt_language);
  };
  s.identity_prompt = [](const config::AiConfig& config, const config::AgentProfile& agent,
                         std::string_view agent_id) -> std::optional<std::string> {
    std::optional<std::string> instructions;
    if (config.project_root) instructions = session::load_project_instructions(std::filesystem::path(*config.project_root));
    return session::build_agent_identity_prompt(config, agent, agent_id, instructions);
  };
  s.load_gateway_settings = [] { return load_gateway_settings(); };
  s.run_pool_chat = [](const config::AiConfig& config, std::string_view agent_id, std::string_view session_key,
                       std::string_view text) -> std::expected<std::string, std::string> {
    return remote::run_gateway_agent_turn(session::remote_runtime(), config, agent_id, session_key, text);
  };
  s.slash_command_reply = [](std::string_view text) { return remote::answer_remote_command(text); };
  return s;
}

std::mutex services_mu;

provider::GatewayServices& installed() {
  static provider::GatewayServices services = standard_services();  // guarded by services_mu
  return services;
}

}  // namespace

provider::GatewayServices gateway_services() {
  std::lock_guard lock(services_mu);
  return installed();
}

void update_gateway_services(const std::function<void(provider::GatewayServices&)>& change) {
  std::lock_guard lock(services_mu);
  change(installed());
}

}  // namespace zelt::openai_api
