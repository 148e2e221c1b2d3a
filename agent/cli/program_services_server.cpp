// The server's seams: its route families, the remote listener's routes and logins, and what a serving process starts.
#include "agent/cli/program_services.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/core/update/auto_update.hpp"
#include "agent/server/hook_api/hook_api_router.hpp"
#include "agent/server/memory_api/memory_api_router.hpp"
#include "agent/server/openai_api/openai_gateway_router.hpp"
#include "agent/server/org_api/secondmate_api.hpp"
#include "agent/server/org_api/team_api.hpp"
#include "agent/server/org_api/ticket_api.hpp"
#include "agent/server/run_server.hpp"
#include "agent/server/task_scheduler_loop.hpp"
#include "agent/server/tasks_api/tasks_api_router.hpp"
#include "agent/server/web_api/admin_page.hpp"
#include "agent/server/web_api/config_routes.hpp"
#include "agent/server/web_api/login_throttle.hpp"
#include "agent/server/web_api/self_evolution_routes.hpp"
#include "agent/server/web_api/web_api_router.hpp"
#include "agent/server/web_api/web_session.hpp"
#include "agent/server/web_api/wechat_callback.hpp"
#include "ai/automation/workflow_pack.hpp"
#include "ai/automation/workflow_watcher.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/discord_gateway/discord_bot.hpp"
#include "ai/mcp/pool/mcp_pool.hpp"
#include "ai/remote/bots/bot_start.hpp"
#include "ai/remote/http/channel_bots.hpp"
#include "ai/remote/http/platform_callbacks.hpp"
#include "ai/remote/http/remote_api_routes.hpp"
#include "ai/remote/http/remote_channels.hpp"
#include "ai/remote/http/remote_chat_route.hpp"
#include "ai/remote/http/remote_frame.hpp"
#include "ai/remote/http/remote_worker.hpp"
#include "ai/remote/progress/notification_delivery.hpp"
#include "ai/remote/source_send.hpp"
#include "ai/remote/wechat.hpp"
#include "ai/evolution/candidate_actions.hpp"
#include "ai/evolution/l2_gate.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/task_workers/health_check_worker.hpp"
#include "ai/task_workers/run_recovery.hpp"
#include "ai/task_workers/watch_worker.hpp"
#include "ai/tasks/notification_outbox_worker.hpp"
#include "ai/web_console/page/console_page.hpp"
#include "ai/web_console/remote_api.hpp"
#include "base/thread_name.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::cli {

namespace {

// The background work of a serving process, started only with the AI switch on (`enabled`) and in
// this order: the remote channels (told the server's port, so that their own listener steps
// aside from it), the task scheduler, the notification outbox worker, the health checks, the
// watches and the workflow watcher. Each starter guards itself against a second start.
void start_background_work(const config::AiConfig& config, std::uint16_t port) {
  if (!config.enabled) return;
  (void)remote_http::start_remote_channels(config, remote_http::RemoteStartOptions{port, /*start_http_api=*/true});
  server::spawn_scheduled_task_thread();
  tasks::start_notification_outbox_worker();
  task_workers::start_health_check_worker();
  task_workers::start_watch_worker();
  automation::start_workflow_watcher();
}

// The console's self-evolution page reads the candidate store and its journal, and acts on a
// candidate through the same entries as the self_evolution tool; the route runs the long L2 gate
// on the server's worker pool.
web_api::SelfEvolutionServices self_evolution_page_services() {
  web_api::SelfEvolutionServices services;
  services.list_candidates = [](std::size_t limit) -> std::expected<std::vector<nlohmann::json>, std::string> {
    auto candidates = self_evolution::list_self_evolution_candidates(limit);
    if (!candidates) return std::unexpected(candidates.error().message);
    std::vector<nlohmann::json> listed;
    for (const auto& candidate : *candidates) listed.push_back(record::to_json(candidate));
    return listed;
  };
  services.list_journal = [](std::size_t limit) -> std::expected<std::vector<nlohmann::json>, std::string> {
    return self_evolution::read_evolution_journal(limit);
  };
  const auto action = [](auto entry) {
    return [entry](std::string_view id) -> std::expected<std::string, std::string> {
      auto done = entry(id);
      if (!done) return std::unexpected(std::move(done.error().message));
      return std::move(*done);
    };
  };
  services.promote = action(evolution::promote_candidate_action);
  services.reject = action(evolution::reject_candidate_action);
  services.rollback = action(evolution::rollback_candidate_action);
  services.run_gate_l2 = action([](std::string_view id) { return evolution::run_gate_l2_by_id(std::string(id)); });
  return services;
}

}  // namespace

void install_server_services() {
  // The server's web API: the console's login sessions count at both access levels, and its
  // route families join the server's router.
  web_api::install_web_sessions();
  web_api::install_self_evolution_services(self_evolution_page_services());
  // The remote listener's login rule accepts the same sessions; its first route is the direct chat.
  remote_http::install_remote_session_check([](std::string_view token) {
    return web_api::web_session_is_valid(token, config_store::current_ai_config().remote.admin_password);
  });
  remote_http::add_remote_route(remote_http::chat_route());
  // The chat platforms that push their messages call back on the same listener.
  for (auto& row : remote_http::platform_callback_routes()) remote_http::add_remote_route(std::move(row));
  // The console's API on the listener: its read and write rows, the webhook trigger among them,
  // call the console's operations and the web login.
  for (auto& row : remote_http::remote_api_get_routes()) remote_http::add_remote_route(std::move(row));
  for (auto& row : remote_http::remote_api_post_routes()) remote_http::add_remote_route(std::move(row));
  // The web console's page on the listener: GET "/", "/ping" and "/admin".
  for (auto& row : web_console::console_page_routes()) remote_http::add_remote_route(std::move(row));
  web_console::install_console_remote_operations();
  remote_http::update_remote_api_operations([](remote_http::RemoteApiOperations& o) {
    // The same throttle as the main server's login: a peer that failed too often waits.
    o.web_login = [](std::string_view body, std::string_view peer) {
      const web_api::ThrottledLogin login = web_api::throttled_web_login(body, std::nullopt, peer);
      if (login.retry_after)
        return nlohmann::json{{"error", web_api::login_wait_text(*login.retry_after)}, {"ok", false}}.dump();
      return login.answer.text;
    };
    o.slash_commands_json = [] { return slash::slash_commands_json(); };
    o.list_workflows_json = automation::list_workflows_json;
  });
  // The chat bots of this build join the remote channel start-up.
  remote_http::install_channel_bot_starts();
  remote::install_discord_bot([](std::string token) { discord_gateway::run_discord_bot_thread(std::move(token)); });
  // WeCom's callback-URL check answers an encrypted echo with its plaintext.
  web_api::install_wecom_decrypt(remote::wecom_decrypt_ciphertext);
  remote::install_channel_notification_delivery();
  server::update_server_start_services([](server::ServerStartServices& services) {
    services.spawn_auto_update_thread = core::spawn_auto_update_thread;
    services.start_background_work = start_background_work;
    // The inbound queue's consumer: /chat and the platform callbacks are answered by it.
    // Every text the runtime sends to a chat takes the direct channel send.
    services.start_remote_worker = [] {
      remote::install_channel_chat_sender(session::remote_runtime());
      (void)remote_http::start_remote_pool_worker();
    };
    // The MCP servers connect on a thread of their own, so the server starts without waiting.
    services.warm_mcp_pool = [](const config::AiConfig& config) {
      std::thread([settings = config.task.mcp, root = config::resolve_workspace_root(config)] {
        base::name_this_thread("zelt-mcp-warm");
        mcp::warm_mcp_pool(settings, root);
      }).detach();
    };
    // Runs a previous process left "running" are settled before the scheduler starts.
    services.recover_interrupted_runs = [] { (void)task_workers::recover_interrupted_runs(); };
    // GET /health reports the task governor's flag of the process that runs the scheduler.
    services.is_scheduler_active = governor::scheduler_active;
    services.add_route_families = [](server::Router& router, const server::RouteContext& context) {
      web_api::add_admin_page_routes(router, context.port);
      router.merge(web_api::web_api_router(web_api::WebApiState{context.admin_token, context.token}));
      router.merge(web_api::config_api_router(web_api::ConfigApiState{
          context.admin_token, context.host, context.port, context.tls, context.client_certificates}));
      // The OpenAI-compatible gateway (/v1/models, /v1/chat/completions).
      router.merge(openai_api::openai_gateway_router(openai_api::GatewayState{context.token, context.no_openai_gateway}));
      // The memory API (/api/memory/...), for remote memory backends and the console.
      router.merge(memory_api::memory_api_router(context.admin_token));
      // The automation hook API (/api/hook/...): unattended runs started by outside automation.
      router.merge(hook_api::hook_api_router(hook_api::HookApiState{context.token, context.admin_token, {}}));
      // The tasks API (/api/tasks, /api/tasks/triggers/:id).
      router.merge(tasks_api::tasks_api_router(tasks_api::TasksApiState{context.admin_token}));
      // The organisation routes: secondmate report jobs (their token and workspaces read once,
      // here at start) and approval tickets decided in the IDE sessions of this server.
      router.merge(org_api::secondmate_api_router(org_api::secondmate_api_state_at_start(context.secondmate_token)));
      org_api::ServerApiState org_state;
      org_state.admin_token = context.admin_token;
      org_state.ide_connections = context.ide_connections;
      // The teams of the served project (/api/org/teams/...).
      router.merge(org_api::team_api_router(org_state));
      router.merge(org_api::ticket_api_router(std::move(org_state)));
    };
  });
}

}  // namespace zelt::cli
