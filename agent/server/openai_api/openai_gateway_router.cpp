#include "agent/server/openai_api/openai_gateway_router.hpp"

#include <exception>

#include <fmt/format.h>

#include "agent/server/access.hpp"
#include "agent/server/openai_api/chat_completion.hpp"
#include "agent/server/openai_api/gateway_reply.hpp"
#include "agent/server/openai_api/gateway_services.hpp"
#include "agent/server/openai_api/gateway_settings.hpp"
#include "agent/server/openai_api/gateway_stream.hpp"
#include "agent/server/openai_api/model_list.hpp"
#include "agent/server/openai_api/rate_limiter.hpp"
#include "agent/server/web_api/json_body.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/utf8.hpp"

namespace zelt::openai_api {

namespace {

// The access check, then the switch, on the request's configuration (read once per request: a
// saved change applies to the next one); the refusal of the first that fails.
std::optional<server::Response> refuse_access(const GatewayState& state, const server::Request& request,
                                              const config::AiConfig& config) {
  if (!server::check_api_token(request, state.api_token))
    return gateway_error_reply(provider::gateway_invalid_request("Invalid API key", "invalid_api_key"));
  if (state.disabled || !config.openai_gateway.enabled)
    return gateway_error_reply(provider::gateway_invalid_request("OpenAI gateway is disabled", "gateway_disabled"));
  return std::nullopt;
}

server::Response openai_list_models(const GatewayState& state, const server::Request& request) {
  const auto config = config_store::current_ai_config_shared();
  if (auto refused = refuse_access(state, request, *config)) return std::move(*refused);
  return gateway_json_reply(gateway_model_list(*config));
}

// The installed services with the configuration and settings of this request.
provider::GatewayServices request_services(const std::shared_ptr<const config::AiConfig>& config) {
  provider::GatewayServices services = gateway_services();
  services.load_config = [config] { return config; };
  services.load_gateway_settings = [settings = config->openai_gateway] { return settings; };
  services.validate_messages = [settings = config->openai_gateway](const provider::ChatCompletionsRequest& request) {
    return validate_gateway_messages(request, settings);
  };
  return services;
}

server::Response openai_chat_completions(const GatewayState& state, std::size_t body_limit,
                                         const server::Request& http) {
  auto body = web_api::read_json_body<provider::ChatCompletionsRequest>(http, body_limit);
  if (!body) return std::move(body.error());
  const provider::ChatCompletionsRequest& request = *body;
  // Read once and shared by everything the request does: copies of the whole configuration
  // were a good part of what a gateway request cost.
  const std::shared_ptr<const config::AiConfig> shared = config_store::current_ai_config_shared();
  const config::AiConfig& config = *shared;
  if (auto refused = refuse_access(state, http, config)) return std::move(*refused);
  if (auto limited = gateway_rate_limiter().check(gateway_full_rate_key(http, request),
                                                  config.openai_gateway.rate_limit_per_min))
    return gateway_error_reply(*limited);

  const bool server_mode = gateway_server_tool_execution(http.headers, config.openai_gateway);
  const std::string model(base::trim_unicode_space(request.model));
  const std::string session_key =
      gateway_session_key(model, request.user, server::visible_header_value(http.headers, kConversationIdHeader));
  const provider::GatewayServices services = request_services(shared);

  if (server_mode) {
    if (auto text = last_user_text(request))
      if (auto reply = services.slash_command_reply(*text))
        return gateway_json_reply(text_chat_completion(request.model, std::move(*reply)));
  }
  if (request.stream) return openai_chat_stream_response(request, server_mode, services);
  try {
    auto completion = openai_api_chat_completion(request, session_key, server_mode, services);
    if (!completion) return gateway_error_reply(completion.error());
    return gateway_json_reply(*completion);
  } catch (const std::exception& e) {
    return gateway_error_reply(
        provider::gateway_error(fmt::format("internal error: {}", e.what()), "api_error", "internal_error"));
  }
}

}  // namespace

server::Router openai_gateway_router(const GatewayState& state) {
  return openai_gateway_router(state, gateway_body_limit(load_gateway_settings().max_body_bytes));
}

server::Router openai_gateway_router(const GatewayState& state, std::size_t body_limit) {
  server::Router router;
  router.add(server::Method::Get, "/v1/models",
             [state](const server::Request& request) { return openai_list_models(state, request); });
  router.add(server::Method::Post, "/v1/chat/completions", [state, body_limit](const server::Request& request) {
    return openai_chat_completions(state, body_limit, request);
  });
  return router;
}

}  // namespace zelt::openai_api
