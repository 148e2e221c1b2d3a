#include "agent/cli/agent_main.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/cli/cli_tree.hpp"
#include "agent/cli/dispatch.hpp"
#include "agent/cli/task_run_services.hpp"
#include "agent/cli/usage_name.hpp"
#include "agent/cli/workspace_lease_services.hpp"
#include "ai/inbox/inbox_owner_lock.hpp"
#include "agent/core/self_evolution_gate.hpp"
#include "agent/core/serve_records.hpp"
#include "agent/core/update/auto_update.hpp"
#include "agent/core/version_handover.hpp"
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
#include "agent/server/web_api/web_api_router.hpp"
#include "agent/server/web_api/login_throttle.hpp"
#include "agent/server/web_api/web_session.hpp"
#include "agent/server/web_api/wechat_callback.hpp"
#include "ai/org_tool/org_tool.hpp"
#include "ai/automation/automation_tools.hpp"
#include "ai/automation/workflow_pack.hpp"
#include "ai/automation/workflow_schedule_sync.hpp"
#include "ai/automation/workflow_watcher.hpp"
#include "ai/builtin_tools/email_tools.hpp"
#include "ai/builtin_tools/media_tools.hpp"
#include "ai/cache/cache_services.hpp"
#include "ai/discord_gateway/discord_bot.hpp"
#include "ai/ingress/message_wording.hpp"
#include "ai/remote/bots/bot_start.hpp"
#include "ai/remote/channel_start.hpp"
#include "ai/remote/confirm_flow.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/http/channel_actions.hpp"
#include "ai/remote/http/channel_bots.hpp"
#include "ai/remote/http/remote_channels.hpp"
#include "ai/remote/http/platform_callbacks.hpp"
#include "ai/remote/http/remote_api_routes.hpp"
#include "ai/remote/http/remote_chat_route.hpp"
#include "ai/remote/http/remote_frame.hpp"
#include "ai/remote/http/remote_worker.hpp"
#include "ai/remote/inbox_follow_up.hpp"
#include "ai/remote/progress/channel_progress.hpp"
#include "ai/remote/progress/notification_delivery.hpp"
#include "ai/remote/outbound_media.hpp"
#include "ai/remote/source_send.hpp"
#include "ai/remote/tool_trust.hpp"
#include "ai/remote/wechat.hpp"
#include "ai/permission_policy/call_confirmation.hpp"
#include "ai/permission_policy/call_precheck.hpp"
#include "ai/permission_policy/decided_call.hpp"
#include "ai/permission_policy/session_markers.hpp"
#include "ai/permission_policy/tenant_policy.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/automation_hook_prompt.hpp"
#include "ai/tenant/tenant_scope.hpp"
#include "ai/mcp/plugins/plugin_tools.hpp"
#include "ai/mcp/pool/mcp_pool.hpp"
#include "ai/mcp/pool/mcp_tool_index.hpp"
#include "ai/session/delegation/workflow_runtime.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/provider/failover.hpp"
#include "ai/session/history_sanitizer.hpp"
#include "ai/session/instruction_reminder.hpp"
#include "ai/scheduled_task/reply_text_checks.hpp"
#include "ai/scheduled_task/task_run.hpp"
#include "ai/scheduled_task/task_tools.hpp"
#include "ai/session/tool_exec/admin_tool_wiring.hpp"
#include "ai/session/tool_exec/call_repetition.hpp"
#include "ai/session/turn_tail.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/slash/slash_entry.hpp"
#include "ai/task_workers/health_check_worker.hpp"
#include "ai/task_workers/run_recovery.hpp"
#include "ai/task_workers/watch_worker.hpp"
#include "ai/team_im/chat_approval.hpp"
#include "ai/team_im/team_im_command.hpp"
#include "ai/team_im/team_notice.hpp"
#include "ai/team_im/team_room_message.hpp"
#include "ai/team_im/team_role_check.hpp"
#include "ai/team_im/team_route.hpp"
#include "ai/team_im/team_slash_services.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/notification_outbox_worker.hpp"
#include "ai/tasks/task_budget_usage.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "base/debug_text.hpp"
#include "base/thread_name.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation_fts/fts_index.hpp"
#include "agent/commands/config_command.hpp"
#include "memory/dreaming/dreaming.hpp"
#include "memory/dreaming/dreaming_start.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/store/org_memory_mirror.hpp"
#include "memory/prompt/memory_context.hpp"
#include "memory/spill/file_spill_lookup.hpp"
#include "memory/tools/memory_tools.hpp"
#include "task-governor/scheduler_wake.hpp"
#include "ai/provider/secret_guard_redaction.hpp"
#include "ai/provider/tool_definitions.hpp"
#include "ai/secret_guard/log_hooks.hpp"
#include "ai/browser/browser_tools.hpp"
#include "ai/builtin_tools/builtin_tools.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "ai/tool_catalog/execute/ide_front_end.hpp"
#include "ai/tool_catalog/execute/read_tools.hpp"
#include "ai/tool_catalog/execute/report_issue_tool.hpp"
#include "ai/tool_catalog/execute/small_tool_bodies.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_write/write_file_tool.hpp"
#include "ai/provider/ledgers/plan_ledger.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/tool_catalog/execute/extension_invocation.hpp"
#include "ai/web_console/console_services.hpp"
#include "ai/web_console/page/console_page.hpp"
#include "ai/web_console/remote_api.hpp"
#include "mail/email_extension.hpp"
#include "mail/email_settings_check.hpp"
#include "ai/web_console/ui_journal.hpp"
#include "log/console.hpp"
#include "log/log.hpp"

namespace zelt::cli {

namespace {

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void write_to(OutputStream stream, const std::string& text) {
  std::FILE* out = stream == OutputStream::kStdout ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
}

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

// Fills the seams of the layers below with the services of the layers above them: what the
// session, tool, provider, conversation and server code needs to run a command. Help, version
// and parse errors end the process before this is needed.
void install_program_services() {
  // Model requests offer the tool registry's definitions for the configuration of the moment.
  provider::update_provider_services([](provider::ProviderServices& services) {
    services = provider::with_registry_tool_definitions(std::move(services),
                                                        [] { return config_store::current_ai_config(); });
  });

  // The services the provider layer takes from the layers above it, each added to the installed
  // set (replacing the set would drop the redaction installed above).
  provider::update_failover_services([](provider::FailoverServices& failover) {
    cache::install_response_cache(failover);
    // The message pipeline's estimate of a message list.
    failover.estimate_tokens = [](std::span<const provider::ChatMessage> messages) {
      return session::estimate_tokens(messages);
    };
    session::install_history_sanitizer(failover);
    // With the agent connection on, every agent's requests go to the agent's own gateway, the
    // agent id standing for the model there.
    failover.agent_gateway_profile = [](const config::AiConfig& config, std::string_view agent_id) {
      return config::agent_gateway_profile(config, agent_id);
    };
  });
  // Loading the configuration gives the built-in agents their personas.
  session::install_builtin_personas_pass();
  session::install_turn_tail_compaction();
  // The model step runs the tool calls of a reply through the session's tool batch, which
  // reaches the built-in tool bodies.
  session::install_round_tool_batch();
  // After a round that changed project files, the model is reminded of the instruction file.
  session::install_instruction_file_reminder();
  // Each thread's tenant, checked against `tenants.json` as it reads at each check; the tenant
  // policy resolves a session's scope through the same registry.
  tools::install_tenant_services(tenant::tenant_services());
  // The confirmation gate and the risk of an mcp_call read the MCP pool's tool index; the pool
  // adds the servers of the thread's tenant.
  mcp::install_mcp_tool_index();
  mcp::install_tenant_mcp_entries([] {
    std::vector<config::McpServerConfig> entries;
    for (const auto& server : tenant::current_tenant_mcp_servers()) entries.push_back(mcp::tenant_server_entry(server));
    return entries;
  });
  permission_policy::install_tenant_resolver(
      [](const permissions::TenantScope& scope) -> std::expected<permission_policy::ResolvedTenant, std::string> {
        auto found = tenant::lookup_tenant_for_workspace(scope);
        if (!found) return std::unexpected(std::move(found.error()));
        return permission_policy::ResolvedTenant{tenant::tenant_record_of(*found), found->permission_hook};
      });
  // Each call of a reply first passes the tenant tool policy (Permission Auto, tenant hook, audit).
  permission_policy::install_tenant_policy_first_pass();
  // A call that needs the user waits for the answer; an approved one runs the decided-call road.
  permission_policy::install_decided_tool_calls();
  // A sub-agent's edit waits for the user with the preview of its change.
  session::update_tool_call_services([](session::ToolCallServices& services) {
    services.precheck_edit = permission_policy::precheck_edit_call;
  });
  // A typed answer to the confirmation prompt (1 to 7, item forms, ticket commands) decides the
  // parked calls through the same roads.
  remote::install_session_confirm_replies();
  // Inbox messages a chat's turn left unconsumed are answered as one more inbound message.
  remote::install_inbox_follow_up_services(remote::inbound_follow_up_services());
  // A chat's trust reply lets that chat's later calls of the tool run without asking, while a
  // turn driven from a remote channel runs; the gate spends one use per call it lets through.
  permission_policy::install_remote_tool_trust(
      [](std::string_view tool, std::string_view source, permission_policy::RemoteTrustUse use) {
        auto& runtime = *session::remote_runtime();
        if (use == permission_policy::RemoteTrustUse::Spend) return remote::consume_remote_trust(runtime, source, tool);
        return session::remote_channel_active(runtime) && remote::tool_flag_lookup(runtime, source, tool);
      });
  // Session-control tools change the session through the markers of their results.
  permission_policy::install_session_control_markers();
  // A request to open a tool waits for the user when the session raises a grant request for it.
  permission_policy::install_request_access_handler(
      [](session::Session& session, const nlohmann::json& arguments) {
        return session::handle_request_access(session, arguments);
      });
  tools::register_dispatcher_tool_bodies();
  tools::register_file_write_tool_bodies();
  // The backup, delegation-control and no-IDE bodies, the editor operations of approved calls, the
  // issue report and the custom tool operations; the stored and plugin custom tools come in.
  tools::register_small_tool_bodies();
  tools::register_ide_front_end_operations();
  tools::register_report_issue_tool_body();
  tools::register_custom_tool_operation_bodies();
  // The installed tool plugins join the custom tools at this build and at every reload.
  mcp::install_plugin_tools();
  if (auto loaded = tools::reload_custom_tools(); !loaded) log::warn("ai.tool", loaded.error());
  tools::builtin::register_builtin_tool_bodies();
  // A generated file offered to the user follows the remote turn's reply to its chat.
  tools::builtin::install_media_offer_sink([](std::string path, std::string caption, tools::builtin::MediaOfferKind kind) {
    using tools::builtin::MediaOfferKind;
    const session::OutboundMediaKind outbound = kind == MediaOfferKind::Image   ? session::OutboundMediaKind::Image
                                                : kind == MediaOfferKind::Audio ? session::OutboundMediaKind::Audio
                                                                                : session::OutboundMediaKind::Video;
    remote::push_outbound_media({.path = std::move(path), .caption = std::move(caption), .kind = outbound});
  });
  automation::register_automation_tool_bodies();
  // The organisation tool: its writing actions on the approved road, the rest on the plain one.
  agent_org::register_org_tool_bodies();
  scheduled_task::register_task_tool_bodies();
  // A task run's tool calls are journalled in its ledger; its registry entry lets an interactive
  // write pre-empt it.
  install_task_run_services();
  // Writers of one workspace and merges into one repository take its lease in turn.
  install_workspace_lease_services();
  // A news task delivered by mail runs out of web searches: the tool batch reads the task prompt
  // with the task run's own text tests.
  session::install_task_prompt_readings({.is_news_briefing_task = scheduled_task::is_news_prompt,
                                         .asks_mail_delivery = scheduled_task::mentions_email_delivery});
  // The browser never reaches the agent's own server, wherever it listens now.
  browser::register_browser_tool_bodies([] { return core::resolve_serve_bind(); });
  memory::register_memory_tool_bodies();
  memory::install_memory_file_spill_lookup();
  // Every added or withdrawn organisation memory record is also a convention note of the memory
  // store, so that the ordinary note search finds it.
  memory::install_org_memory_mirror();
  // Small talk gets no memory recall; a question about conventions or earlier decisions gets the
  // knowledge hint.
  memory::install_message_classifiers(
      {.is_trivial_message = ingress::is_small_talk, .asks_about_conventions = ingress::asks_about_team_knowledge});
  // The tools that ask the session to act, the self-configuration tools and the access requests.
  session::install_admin_tools();
  // The persona prompt's guide to the external automation hook, from the configuration of the moment.
  session::install_automation_hook_prompt_section();
  // Lines of the IDE and web chats pass plan review answers and slash commands before a turn.
  slash::install_session_slash_handling();
  // Remote turns record their chat's message in its organisation's team room.
  team_im::install_team_room_recording();
  // Work-item changes post their notices into the team rooms and push them to notifying chats.
  team_im::install_team_notices();
  // The bots' pairing gate lets the chats of open organisation channels through.
  team_im::install_open_team_channel_gate();
  // The bots answer the team rooms' chat commands (/room, /bind, /pending, /approve, …).
  team_im::install_team_im_commands();
  // The approval cards of held-back task calls reach the chats that may approve them.
  team_im::install_approval_card_sender();
  // A session playing an organisation role calls only the tools the role lists.
  team_im::install_team_role_checks();
  // "/pair" works on the chat pairing store of the data directory; a remote chat's "/room" and a
  // room's log are the team rooms'.
  slash::install_slash_services(std::make_shared<team_im::TeamSlashServices>());
  // A session's workflow run moves on when a node's delegation ends: its result is recorded, the
  // nodes that became ready are delegated and the run file is saved.
  delegation::install_workflow_runtime(delegation::session_workflow_runtime());
  // The task confirmation queue hashes a tool's consolidated name, so aliases are one call.
  tasks::install_confirm_tool_name_canonicaliser(
      [](std::string_view name) { return std::string(tools::canonical_tool_name(name)); });
  // Budget alerts go to the notification outbox, whose deliveries read the channel credentials
  // from the configuration of the moment.
  tasks::install_notification_enqueue(tasks::enqueue_notification);
  // Every scheduler poll keeps the scheduled-workflow tasks in step (at most once a minute).
  tasks::install_workflow_schedule_sync(automation::sync_workflow_schedules_periodic);
  tasks::install_notification_config_source([] { return config_store::current_ai_config(); });
  // A due task runs unattended: its own session, its calls settled by its run policy.
  tasks::install_task_run_starter(scheduled_task::run_task_thread);

  // Saved and deleted conversations keep their full-text rows current.
  conversation::ConversationStoreHooks store_hooks;
  conversation_fts::add_fts_store_hooks(store_hooks);
  // A saved snapshot takes its messages out of the conversation's UI journal; a deleted
  // conversation takes the journal with it.
  store_hooks.prune_ui_messages = [](std::string_view id, const std::vector<std::string>& msg_ids) {
    web_console::compact_ui_journal(id, std::set<std::string, std::less<>>(msg_ids.begin(), msg_ids.end()));
  };
  store_hooks.remove_ui_messages = [](std::string_view id) { web_console::remove_ui_journal(id); };
  // A reloaded conversation replays what its journal holds beyond the snapshot.
  session::install_ui_journal_reader([](std::string_view id) { return web_console::read_ui_journal(id); });
  conversation::install_conversation_store_hooks(std::move(store_hooks));

  // The health report opens the memory backend of the configuration it checks (the local store
  // or another agent server's memory API) and reads its counts.
  commands::install_memory_status_probe(
      [](const config::AiConfig& config) -> Result<std::optional<commands::MemoryCounts>> {
        const memory::MemoryBackend backend = ZELT_TRY(memory::open_memory_backend_from_config(config));
        const memory_store::MemoryStatus status = ZELT_TRY(memory::memory_store_status(backend));
        return commands::MemoryCounts{status.chunk_count, status.spill_count};
      });

  // The memory API's two dreaming routes run a forced sweep and show the status with the
  // configuration of the moment; the scheduling process's cycles may start the automatic sweep.
  memory_api::install_dreaming_services(
      {.run_forced_sweep = []() -> Result<memory_api::DreamingSweepCounts> {
         const memory::DreamingSummary s =
             ZELT_TRY(memory::run_dreaming_sweep(config_store::current_ai_config(), true));
         return memory_api::DreamingSweepCounts{s.light, s.rem, s.deep, s.staged};
       },
       .format_status = [] { return memory::format_dreaming_status(config_store::current_ai_config()); }});
  server::install_dreaming_tick(memory::maybe_start_dreaming);

  // The settings page's e-mail test connects to both servers with the passwords in the clear;
  // the e-mail extension's commands read the configuration of the moment.
  web_console::update_console_services([](web_console::ConsoleServices& services) {
    // A save or the channels page starts the channels not yet running; the listener only at
    // server start.
    services.start_remote_channels = [](const config::AiConfig& config, const web_console::RemoteChannelStart& start) {
      return remote_http::start_remote_channels(config, remote_http::RemoteStartOptions{start.port, false});
    };
    services.run_channel_action = remote_http::run_channel_action;
    services.test_email_connection = [](const config::AiConfig& config) {
      return mail::test_email_connection(config.email, config_store::smtp_password_plain(config),
                                         config_store::imap_password_plain(config));
    };
  });
  // A task run's mail is judged by the task runner's rule before it is sent.
  tools::builtin::install_scheduled_mail_body_check(scheduled_task::is_inadequate_email_body);
  tools::install_email_extension([](std::string_view command) {
    return mail::run_email_extension_command(command, [] {
      const config::AiConfig config = config_store::current_ai_config();
      return mail::MailSettingsInClear{config.email, config_store::smtp_password_plain(config),
                                       config_store::imap_password_plain(config)};
    });
  });

  // The server's web API: the console's login sessions count at both access levels, and its
  // route families join the server's router.
  web_api::install_web_sessions();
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

}  // namespace

Result<void> run_agent_main(const std::vector<std::string>& args) {
  core::reexec_current_version();

  // Only the exact flag counts; as the last argument it is left to the parser, which rejects it.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != core::kSelfEvolutionGateFlag) continue;
    if (i + 1 < args.size()) end_process(core::run_self_evolution_gate(args[i + 1]));
    break;
  }

  // Every line the log writes from here on is redacted by the secret guard first, and so is every
  // history and system prompt sent to a model.
  secret_guard::install_secret_guard_log_hooks();
  provider::install_secret_guard_redaction();
  log::init_log_files();
  // Usage buffered for the plan ledger's history is written when the process ends, however it ends
  // (a return from main or std::exit), after every command.
  std::atexit([] { provider::flush_every_plan_ledger(); });
  inbox::take_inbox_owner_lock();
  log::install_console_diagnostics(log::console_options_from_environment(log::kDefaultConsoleDirective));
  const CommandSpec root = build_cli_command();
  ParseOptions options;
  options.usage_name = choose_usage_name(args.empty() ? std::string() : args.front());
  options.style_stdout = ::isatty(STDOUT_FILENO) == 1;
  options.style_stderr = ::isatty(STDERR_FILENO) == 1;
  const std::span<const std::string> rest =
      args.empty() ? std::span<const std::string>() : std::span<const std::string>(args).subspan(1);
  auto parsed = parse_command_line(root, rest, options);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    write_to(exit->stream, exit->text);
    end_process(exit->exit_code);
  }
  install_program_services();
  return dispatch_command(std::get<Cli>(std::move(parsed)));
}

void end_with_threads_running(const Result<void>& outcome) {
  const int code = finish_agent_main(outcome);
  provider::flush_every_plan_ledger();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

int finish_agent_main(const Result<void>& outcome) {
  if (outcome) return 0;
  std::string line = "Error: ";
  base::append_debug_quoted(line, outcome.error().message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace zelt::cli
