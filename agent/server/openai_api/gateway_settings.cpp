#include "agent/server/openai_api/gateway_settings.hpp"

#include <algorithm>

#include "ai/config_store/config_store.hpp"
#include "base/time.hpp"

namespace zelt::openai_api {

std::int64_t unix_seconds_now() { return static_cast<std::int64_t>(base::unix_now_secs()); }

config::OpenAiGatewaySettings load_gateway_settings() { return config_store::current_ai_config_shared()->openai_gateway; }

bool gateway_enabled() { return load_gateway_settings().enabled; }

std::size_t gateway_body_limit(std::size_t max_body_bytes) {
  return std::clamp(max_body_bytes, kMinBodyLimit, kMaxBodyLimit);
}

bool gateway_server_tool_execution(const server::HeaderList& headers) {
  return gateway_server_tool_execution(headers, load_gateway_settings());
}

bool gateway_server_tool_execution(const server::HeaderList& headers, const config::OpenAiGatewaySettings& settings) {
  if (const auto value = server::visible_header_value(headers, kToolExecutionHeader))
    return is_server_mode_value(*value);
  return is_server_mode_value(normalize_tool_execution_mode(settings.default_tool_execution));
}

}  // namespace zelt::openai_api
