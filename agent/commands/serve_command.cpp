#include "agent/commands/serve_command.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "agent/core/key_set.hpp"
#include "agent/server/http_listener.hpp"
#include "agent/server/run_server.hpp"
#include "agent/server/server_options.hpp"
#include "base/utf8.hpp"

namespace zelt::commands {

namespace {

std::optional<std::string> as_text(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return path->string();
}

std::optional<std::filesystem::path> as_path(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::filesystem::path(*text);
}

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string secondmate_token() {
  const char* value = std::getenv("ZELT_AGENT_SECONDMATE_TOKEN");
  if (value == nullptr || !base::is_valid_utf8(value)) return {};
  return value;
}

void no_warning(std::string_view) {}

}  // namespace

core::ServeLaunch build_serve_launch(std::string_view bind, const std::optional<std::filesystem::path>& tls_cert,
                                     const std::optional<std::filesystem::path>& tls_key,
                                     const std::optional<std::filesystem::path>& tls_client_ca, bool no_tls,
                                     bool no_openai_gateway) {
  const core::ServeLaunch recorded = core::read_serve_launch();
  core::ServeLaunch launch;
  launch.bind = std::string(base::trim_unicode_space(bind));
  const std::string recorded_bind(base::trim_unicode_space(recorded.bind));
  const bool same_address = recorded_bind.empty() || recorded_bind == launch.bind;
  if (no_tls) {
    // no TLS files at all
  } else if (tls_cert || tls_key || tls_client_ca) {
    launch.tls_cert = as_text(tls_cert);
    launch.tls_key = as_text(tls_key);
    launch.tls_client_ca = as_text(tls_client_ca);
  } else if (same_address && recorded.tls_cert && recorded.tls_key) {
    launch.tls_cert = recorded.tls_cert;
    launch.tls_key = recorded.tls_key;
    launch.tls_client_ca = recorded.tls_client_ca;
  }
  launch.no_openai_gateway = no_openai_gateway || (same_address && recorded.no_openai_gateway);
  return launch;
}

Result<void> run_serve_command(const ServeRequest& request) {
  std::string api_token = request.token;
  std::string admin_token = request.admin_token;
  if (api_token.empty() || admin_token.empty()) {
    const core::TokenPair recorded = core::read_tokens_env();
    if (api_token.empty()) api_token = recorded.api_token;
    if (admin_token.empty()) admin_token = recorded.admin_token;
  }

  const std::string bind = core::normalize_bind_arg(request.bind);
  auto address = server::parse_socket_address(bind);
  if (!address) return std::unexpected(Error::format("无效 bind 地址: {}", address.error().message));

  const core::ServeLaunch launch = build_serve_launch(bind, request.tls_cert, request.tls_key, request.tls_client_ca,
                                                      request.no_tls, request.no_openai_gateway);
  if (core::probe_serve_alive(bind)) {
    print(fmt::format("zelt-agent 已在运行: {}\n可与 Pelora Pad 同时使用；无需重复启动 serve。\n", core::serve_admin_url(bind)));
    return {};
  }
  if (!launch.tls_cert || !launch.tls_key) {
    auto probe = server::HttpListener::bind(*address, [](const server::Request&) { return server::Response::empty(503); },
                                            server::ListenerOptions{.network_threads = 1, .worker_threads = 1});
    if (!probe) return std::unexpected(Error::format("端口 {} 已被占用: {}", address->text(), probe.error().message));
  }
  ZELT_TRY(core::write_serve_launch(launch));

  server::ServerOptions options;
  options.bind = *address;
  options.token = api_token;
  options.admin_token = admin_token;
  options.secondmate_token = secondmate_token();
  options.tls_cert = as_path(launch.tls_cert);
  options.tls_key = as_path(launch.tls_key);
  options.tls_client_ca = as_path(launch.tls_client_ca);
  options.no_openai_gateway = launch.no_openai_gateway;
  // The server's start-up applies the policy again and shows its warning; here only a refusal
  // counts, so the warning is not shown twice.
  ZELT_TRY(server::check_bind_security(options, &no_warning));
  return server::run_server(options);
}

std::string ping_default_url() { return core::serve_base_url(core::resolve_serve_bind()); }

bool run_ping_command(const std::optional<std::string>& url) {
  const bool ok = core::probe_health_url(url ? *url : ping_default_url(), std::chrono::seconds(3));
  print(ok ? "ok\n" : "unavailable\n");
  return ok;
}

}  // namespace zelt::commands
