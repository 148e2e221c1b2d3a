// The agent server's whole life: the policy, the log files, the start-up services of other
// subsystems, the address lines, the process files, the router and the listener until SIGINT or
// SIGTERM, then a graceful shutdown that removes the process files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "agent/server/router.hpp"
#include "agent/server/server_options.hpp"
#include "base/error.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::server {

struct IdeConnections;

// What `build_router` hands to the route families of other subsystems.
struct RouteContext {
  std::string token;
  std::string admin_token;
  std::string secondmate_token;
  std::uint16_t port = 0;
  bool no_openai_gateway = false;
  // The listening address (without brackets) and whether it speaks TLS, with client certificates.
  std::string host = "127.0.0.1";
  bool tls = false;
  bool client_certificates = false;
  // The registry of open IDE connections, one per server: the IDE route registers them and the
  // ticket routes find a ticket's session in it. `build_router` makes one when none is given.
  std::shared_ptr<IdeConnections> ide_connections;
};

// The start-up work that other subsystems own, as slots filled by them at program start. An
// empty slot does nothing (and `is_scheduler_active` reads false), so a server of this build
// runs without the work that is not part of it.
struct ServerStartServices {
  std::function<void(std::string_view version)> spawn_auto_update_thread;
  std::function<void()> recover_interrupted_runs;
  // With the AI switch on: remote channels (the server's port given), scheduler and workers.
  std::function<void(const config::AiConfig& config, std::uint16_t port)> start_background_work;
  std::function<void(const config::AiConfig& config)> warm_mcp_pool;
  std::function<void()> start_remote_worker;
  // Read by GET /health on a network thread: must answer at once (an atomic read), never block.
  std::function<bool()> is_scheduler_active;
  // Adds the route families (admin page, web API, hooks, gateway, configuration, tasks, teams,
  // tickets, memory, secondmate, IDE channel); absent ones answer 404.
  std::function<void(Router& router, const RouteContext& context)> add_route_families;
};

// Changes the installed services member by member (replacing the set would drop what another
// layer installed). Program start, before `run_server`.
void update_server_start_services(const std::function<void(ServerStartServices&)>& change);

// The router: GET "/" (307 to "/admin"), GET "/health" ({"scheduler_active":…,"status":"ok"}),
// then the families of the installed services.
Router build_router(const RouteContext& context);

// The configuration loader the server installs process-wide: the file's configuration, with a
// remote memory backend (`zelt_agent`) read as `local` and the line "zelt-agent 始终使用本机记忆库，
// 已将 memory.store_backend 规范为 local" logged under "ai.config" each time; the file is unchanged.
std::shared_ptr<const config::AiConfig> load_server_config();

// Runs the server on `options` until SIGINT or SIGTERM (logging "zelt-agent serve 正在关闭…")
// and a graceful shutdown: the accepting stops, every running turn is cancelled, and the exit
// waits for every session to end and save its conversation, however long its running tool takes
// within its own time-out ("zelt-agent serve 已退出（会话已保存）" then). A second signal meanwhile
// logs a WARN and ends the process at once with exit code 130. Fails with the policy's refusal (nothing started), with the operating
// system's error when the address cannot be bound, or with the TLS configuration's error when a
// certificate and key are given and cannot be used (then it serves HTTPS, see ListenerOptions).
// The pid and bind files are written before the bind and removed on every way out. Main thread.
Result<void> run_server(const ServerOptions& options);

}  // namespace zelt::server
