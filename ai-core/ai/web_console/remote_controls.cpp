#include "ai/web_console/remote_controls.hpp"

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/provider/failover.hpp"
#include "ai/remote/http/remote_channels.hpp"
#include "ai/web_console/console_services.hpp"

namespace zelt::web_console {

using nlohmann::json;

std::string test_api_json(const provider::ProviderTransport& transport) {
  const auto probe = provider::test_active_api_profile(config_store::current_ai_config(), transport);
  if (!probe) return json{{"error", probe.error()}, {"ok", false}}.dump();
  return json{{"message", probe->message},
              {"ok", true},
              {"usage",
               {{"completion_tokens", probe->usage.completion_tokens},
                {"prompt_tokens", probe->usage.prompt_tokens},
                {"total_tokens", probe->usage.total_tokens}}}}
      .dump();
}

std::string test_email_json() {
  const std::string report = console_services().test_email_connection(config_store::current_ai_config());
  return json{{"message", report}, {"ok", true}}.dump();
}

std::string reload_channels_json() {
  return json{{"message", remote_http::start_remote_channels_with_current_config()}, {"ok", true}}.dump();
}

}  // namespace zelt::web_console
