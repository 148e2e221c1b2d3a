#include "ai/web_console/console_services.hpp"

#include <mutex>

#include "ai/remote/web_turn.hpp"
#include "ai/web_console/catalogs.hpp"

namespace zelt::web_console {

namespace {

std::mutex services_mu;
ConsoleServices installed;  // guarded by services_mu

}  // namespace

void update_console_services(const std::function<void(ConsoleServices&)>& change) {
  std::lock_guard lock(services_mu);
  change(installed);
}

ConsoleServices console_services() {
  ConsoleServices s;
  {
    std::lock_guard lock(services_mu);
    s = installed;
  }
  if (!s.reload_live_sessions)
    s.reload_live_sessions = [](const config::AiConfig&) { return remote::notify_sessions_reload(); };
  if (!s.remote_channels_in_process) s.remote_channels_in_process = [] { return false; };
  if (!s.start_remote_channels)
    s.start_remote_channels = [](const config::AiConfig&, const RemoteChannelStart&) {
      return std::string(kChannelsNotInBuild);
    };
  if (!s.run_channel_action)
    s.run_channel_action = [](std::string_view, const nlohmann::json&) -> std::expected<nlohmann::json, std::string> {
      return std::unexpected(std::string(kChannelActionsNotInBuild));
    };
  if (!s.test_email_connection)
    s.test_email_connection = [](const config::AiConfig&) { return std::string(kEmailTestNotInBuild); };
  if (!s.reload_runtime_catalogs)
    s.reload_runtime_catalogs = [](std::string_view kind) -> Result<std::string> { return reload_runtime_catalogs(kind); };
  return s;
}

}  // namespace zelt::web_console
