#include "agent/server/run_server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "ai/inbox/inbox_owner_lock.hpp"
#include "agent/core/serve_records.hpp"
#include "agent/server/access.hpp"
#include "agent/server/http_listener.hpp"
#include "agent/server/tool_execution_mode.hpp"
#include "agent/server/ws/ide_route.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/provider/managed/managed_ai.hpp"
#include "ai/remote/http/desktop_remote.hpp"
#include "ai/remote/pool.hpp"
#include "ai/remote/web_jobs.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session_handle.hpp"
#include "base/paths.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "log/console.hpp"
#include "log/log.hpp"

namespace zelt::server {

namespace {

constexpr std::string_view kRunServerLog = "zelt_agent_server";

std::mutex services_mu;
ServerStartServices services;  // guarded by services_mu

ServerStartServices installed_services() {
  std::lock_guard lock(services_mu);
  return services;
}

void info(const std::string& line) { log::console_event(log::ConsoleLevel::Info, kRunServerLog, line); }

// The write end of the pipe through which a second SIGINT or SIGTERM reaches its watcher thread;
// a signal handler may only write to it.
std::atomic<int> second_signal_pipe{-1};

void on_second_signal(int) {
  const int fd = second_signal_pipe.load();
  const char byte = 1;
  if (fd >= 0) (void)!::write(fd, &byte, 1);
}

// From the first signal on, the exit waits for every session to save; a second SIGINT or SIGTERM
// ends the process at once, with a WARN, without waiting any longer (exit code 130). Once.
void exit_on_second_signal() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::thread([read_fd = fds[0]] {
    char byte = 0;
    while (::read(read_fd, &byte, 1) < 0 && errno == EINTR) {
    }
    const std::string line = "再次收到退出信号：不再等待会话保存，立即退出";
    log::warn(kRunServerLog, line);
    log::console_event(log::ConsoleLevel::Warn, kRunServerLog, line);
    std::_Exit(130);
  }).detach();
  second_signal_pipe.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = on_second_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// Brings the managed model profile in line with the managed service's state before any hook is
// installed, saving the file when the profile was removed or written. Runs on its own thread so
// a failure there cannot take the start-up with it.
void ensure_managed_profile_at_start() {
  std::string failure;
  std::thread task([&failure] {
    try {
      config::AiConfig file_config = config_store::load_ai_config();
      const auto result =
          provider::managed_ai().ensure_managed_ai_profile(file_config, provider::managed_registration_allowed());
      if (result && (*result == provider::ManagedProfileStatus::Removed || *result == provider::ManagedProfileStatus::Ready))
        (void)config_store::save_ai_config(file_config);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  task.join();
  if (!failure.empty()) log::console_event(log::ConsoleLevel::Warn, kRunServerLog, fmt::format("托管额度初始化任务失败: {}", failure));
}

}  // namespace

std::shared_ptr<const config::AiConfig> load_server_config() {
  std::shared_ptr<const config::AiConfig> config = config_store::load_ai_config_shared();
  if (config->memory.store_backend != config::MemoryStoreBackend::ZeltAgent) return config;
  log::info("ai.config", "zelt-agent 始终使用本机记忆库，已将 memory.store_backend 规范为 local");
  auto served = std::make_shared<config::AiConfig>(*config);
  served->memory.store_backend = config::MemoryStoreBackend::Local;
  return served;
}

void update_server_start_services(const std::function<void(ServerStartServices&)>& change) {
  std::lock_guard lock(services_mu);
  change(services);
}

Router build_router(const RouteContext& context) {
  const ServerStartServices current = installed_services();
  Router router;
  router.add(
      Method::Get, "/",
      [](const Request&) {
        Response r = Response::empty(307);
        r.headers.emplace_back("location", "/admin");
        return r;
      },
      Execution::Inline);
  // Polled by the panel and the background start; the scheduler flag is an atomic read.
  router.add(
      Method::Get, "/health",
      [scheduler = current.is_scheduler_active](const Request&) {
        const bool active = scheduler ? scheduler() : false;
        return Response::json(200, active ? R"({"scheduler_active":true,"status":"ok"})"
                                          : R"({"scheduler_active":false,"status":"ok"})");
      },
      Execution::Inline);
  RouteContext shared = context;
  if (!shared.ide_connections) shared.ide_connections = std::make_shared<IdeConnections>();
  add_ide_routes(router, IdeRouteState{.api_token = context.token, .connections = shared.ide_connections});
  if (current.add_route_families) current.add_route_families(router, shared);
  return router;
}

Result<void> run_server(const ServerOptions& options) {
  ZELT_TRY(check_bind_security(options));
  (void)log::init_log_files();
  const ServerStartServices start = installed_services();
  if (start.spawn_auto_update_thread) start.spawn_auto_update_thread(ZELT_PROGRAM_VERSION);
  ensure_managed_profile_at_start();
  config_store::install_config_hooks(load_server_config, config_store::save_ai_config);
  const config::AiConfig config = config_store::current_ai_config();
  provider::start_managed_ai_worker(ZELT_PROGRAM_VERSION);
  (void)inbox::take_inbox_owner_lock();
  if (session::install_process_runtime(session::new_runtime_state()))
    log::console_event(log::ConsoleLevel::Warn, kRunServerLog, "RemoteRuntime 已安装，沿用现有实例");
  const auto runtime = session::remote_runtime();
  session::publish_config_snapshot(*runtime, config);
  session::set_runtime_state_text(*runtime, config.remote.api_token);

  const bool tls = options.tls_cert && options.tls_key;
  const std::string scheme = tls ? "https" : "http";
  const std::string ws = tls ? "wss" : "ws";
  const std::string bind = options.bind.text();
  info(fmt::format("zelt-agent listening on {}://{}", scheme, bind));
  info(fmt::format("WebSocket: {}://{}/v1/ide/connect", ws, bind));
  info(fmt::format("Config API: GET/POST {}://{}/api/config", scheme, bind));
  info(fmt::format("Hook API: POST {}://{}/api/hook/run", scheme, bind));
  info(fmt::format("Admin UI: {}://{}/admin", scheme, bind));
  const config::AiConfig gateway_config = config_store::current_ai_config();
  const auto& gateway = gateway_config.openai_gateway;
  if (options.no_openai_gateway || !gateway.enabled) {
    info("OpenAI API: disabled");
  } else {
    info(fmt::format("OpenAI API: {}://{}/v1/chat/completions", scheme, bind));
    info(fmt::format("  tool execution default: {} · rate limit: {}/min", normalize_tool_execution_mode(gateway.default_tool_execution),
                     gateway.rate_limit_per_min == 0 ? std::string("unlimited") : std::to_string(gateway.rate_limit_per_min)));
  }
  info(fmt::format("Log file: {}", log::main_log_path().string()));
  info(fmt::format("AI config: {}", (base::data_dir() / "ai" / "config.json").string()));

  if (start.recover_interrupted_runs) start.recover_interrupted_runs();
  if (config.enabled) {
    if (start.start_background_work) start.start_background_work(config, options.bind.port);
    if (start.warm_mcp_pool) start.warm_mcp_pool(config);
  }
  // This process is no desktop remote host unless the desktop switches it on later.
  remote_http::set_desktop_remote_active(runtime, false);
  if (start.start_remote_worker) start.start_remote_worker();

  (void)core::write_pid_file(static_cast<std::uint32_t>(::getpid()), bind);
  const Router router =
      build_router(RouteContext{options.token, options.admin_token, options.secondmate_token, options.bind.port,
                                options.no_openai_gateway, options.bind.address, tls,
                                tls && options.tls_client_ca.has_value(), nullptr});  // the router makes the IDE registry
  ListenerOptions listening;
  if (tls) {
    auto config = build_tls_server_config(*options.tls_cert, *options.tls_key, options.tls_client_ca);
    if (!config) {
      core::remove_serve_runtime_files();
      return std::unexpected(config.error());
    }
    listening.tls = std::move(*config);
  }
  auto listener = HttpListener::bind(
      options.bind,
      [&router](Request& r) {
        loopback_scope_middleware(r);
        return router.dispatch(r);
      },
      std::move(listening), [&router](const Request& r) { return router.may_block(r); });
  if (!listener) {
    // A server that never listened must not leave files that name it as running.
    core::remove_serve_runtime_files();
    return std::unexpected(listener.error());
  }
  // The first signal stops the accepting and cancels every running turn at once, while the
  // listener still lets the requests in progress end.
  (*listener)->serve([] {
    info("zelt-agent serve 正在关闭…");
    exit_on_second_signal();
    (void)session::stop_session_drivers();
    // The web chat's and the chat platforms' turns run in pooled sessions, not in drivers.
    (void)remote::interrupt_unfinished_remote_turns();
  });
  // Every session ends its turn (within its tools' own time-outs) and saves its conversation
  // before the process tears down what they use; drivers that a closing connection started are
  // told too. Then the queued conversation saves are written.
  if (const std::size_t running = session::stop_session_drivers(); running > 0)
    info(fmt::format("等待 {} 个会话结束并保存…", running));
  // Pooled sessions resting between turns have no driver: save them and let the pool go first.
  remote::release_pool_sessions(*runtime);
  session::wait_for_session_drivers();
  conversation::flush_snapshot_saves();
  core::remove_serve_runtime_files();
  log::info(kRunServerLog, "zelt-agent serve 已退出（会话已保存）");
  info("zelt-agent serve 已退出（会话已保存）");
  return {};
}

}  // namespace zelt::server
