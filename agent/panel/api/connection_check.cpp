#include "agent/panel/api/connection_check.hpp"

#include <nlohmann/json.hpp>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

ConnectionOutcome check_agent_connection(const AgentClient& client) {
  std::string_view base = client.base;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  const std::string base_text(base);
  if (!agent_health(client)) return {false, active_text("zelt-agent-panel-http-unreachable", {{"base", base_text}})};
  if (base::trim_unicode_space(client.token).empty())
    return {true, active_text("zelt-agent-panel-http-ok-no-token", {{"base", base_text}})};
  auto document = api_get_full_config(client);
  if (!document) return {false, document.error().message};
  return {true, active_text("zelt-agent-panel-http-ok-authed", {{"base", base_text}})};
}

}  // namespace zelt::panel
