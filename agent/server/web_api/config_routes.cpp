#include "agent/server/web_api/config_routes.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "agent/server/access.hpp"
#include "agent/server/web_api/json_body.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/config_schema/channel_actions.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/provider/failover.hpp"
#include "ai/web_console/configuration.hpp"
#include "ai/web_console/console_services.hpp"
#include "base/file_bytes.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

const json kSaveFallback = {{"ok", false}};

// The refusals of the administrator's routes: with `ok` false, or (GET /api/config/full and
// GET /api/info) without it.
Response unauthorized() { return failure_reply(401, "unauthorized"); }
Response unauthorized_without_ok() { return json_reply(401, {{"error", "unauthorized"}}); }

// The summary of a channel start after a save or on request: started only with the AI switch on.
std::string channels_message(const config::AiConfig& config, const ConfigApiState& state) {
  if (!config.enabled)
    return localize_message(i18n::current_locale(), "server-err-channels-ai-disabled",
                            "AI is disabled; enable it on the Model page before starting channels");
  return web_console::console_services().start_remote_channels(
      config, web_console::RemoteChannelStart{state.port, /*require_ai_enabled=*/true, false});
}

std::string system_message(int code) { return std::error_code(code, std::system_category()).message(); }

// GET /api/info passes without sessions: the admin token exactly, or loopback without one.
bool info_access(const Request& request, const ConfigApiState& state) {
  if (state.admin_token.empty()) return request.peer_is_loopback;
  return server::x_auth_from_headers(request.headers) == std::optional<std::string>(state.admin_token);
}

json server_description(const ConfigApiState& state) {
  // What this program can serve, the same list whatever this server's own set-up: a client
  // learns the scheme from `http_base`.
  json capabilities = {"health",     "websocket",       "chat", "tools", "config-api",
                       "memory-api", "remote-channels", "tls",  "mtls"};
  const bool bracket = state.host.find(':') != std::string::npos;
  const std::string host = bracket ? "[" + state.host + "]" : state.host;
  return {{"capabilities", std::move(capabilities)},
          {"config_path", config_store::config_json_path().string()},
          {"http_base", fmt::format("{}://{}:{}", state.tls ? "https" : "http", host, state.port)},
          {"service", "zelt-agent"},
          {"status", "ok"},
          {"version", ZELT_PROGRAM_VERSION}};
}

Response relay_status() {
  const char* value = std::getenv(kRelayStatusFileEnv);
  const std::string_view path = value && base::is_valid_utf8(value) ? base::trim_unicode_space(value) : std::string_view();
  if (path.empty()) return failure_reply(404, std::string(kRelayStatusFileEnv) + " is not configured");
  auto read = read_relay_status_file(std::string(path), std::chrono::system_clock::now());
  if (!read) return failure_reply(502, read.error());
  return json_reply(200, {{"ok", true}, {"age_secs", read->age_secs}, {"status", std::move(read->status)}});
}

Response api_test() {
  const auto tested = provider::test_active_api_profile(config_store::current_ai_config());
  if (!tested) return failure_reply(200, tested.error());
  return json_reply(200, {{"ok", true},
                          {"message", tested->message},
                          {"usage",
                           {{"completion_tokens", tested->usage.completion_tokens},
                            {"prompt_tokens", tested->usage.prompt_tokens},
                            {"total_tokens", tested->usage.total_tokens}}}});
}

Response channel_action(const config_schema::ChannelActionRequest& request) {
  auto result = web_console::run_channel_action_request(request.id, request.params);
  if (result) return json_reply(200, {{"ok", true}, {"result", std::move(*result)}});
  using F = web_console::ChannelActionFailure;
  const int status = result.error().kind == F::DesktopOnly ? 403 : result.error().kind == F::TaskFailed ? 500 : 400;
  return failure_reply(status, result.error().message);
}

Response post_config_full(const json& posted, const ConfigApiState& state) {
  auto saved = web_console::save_full_config_document(posted);
  if (!saved)
    return failure_reply(saved.error().kind == web_console::FullSaveFailure::NotSaved ? 500 : 400, saved.error().message);
  return json_reply(200, {{"ok", true}, {"channels", {{"message", channels_message(saved->saved, state)}}}});
}

}  // namespace

std::expected<RelayStatus, std::string> read_relay_status_file(const std::filesystem::path& path,
                                                               std::chrono::system_clock::time_point now) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected("读取 relay 状态文件失败: " + system_message(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("relay 状态路径不是普通文件"));
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > kRelayStatusLimit)
    return std::unexpected(fmt::format("relay 状态文件 {} 字节，超过上限 {}", size, kRelayStatusLimit));
  const auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected("读取 relay 状态文件失败: " + bytes.error().message);
  if (!*bytes) return std::unexpected("读取 relay 状态文件失败: " + system_message(ENOENT));
  auto parsed = record::parse_json(**bytes);
  if (!parsed) return std::unexpected("解析 relay 状态失败: " + parsed.error().message);
  const auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  const auto age = now > modified ? std::chrono::duration_cast<std::chrono::seconds>(now - modified).count() : 0;
  return RelayStatus{std::move(*parsed), static_cast<std::uint64_t>(age)};
}

void add_config_routes(server::Router& router, const WebApiState& state) {
  add_web_route(router, state, Method::Get, "/api/config", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::config_json_redacted(), json::object());
  });
  add_web_route(router, state, Method::Post, "/api/config", Input::JsonBody, [](const Request&, const json& body) {
    return json_text_reply(web_console::save_config_json(body.dump()), kSaveFallback);
  });
  add_web_route(
      router, state, Method::Get, "/api/config/schema", Input::None,
      [](const Request& request, const json&) {
        const auto query = server::read_query<SchemaQuery>(request);
        const auto lang = query && query->lang ? std::optional<std::string_view>(*query->lang) : std::nullopt;
        return json_text_reply(web_console::config_schema_json(lang), json::object());
      },
      server::query_extract<SchemaQuery>);
  add_web_route(router, state, Method::Post, "/api/reload", Input::JsonBody, [](const Request&, const json& body) {
    std::string kind = "all";
    if (body.is_object())
      if (const auto it = body.find("kind"); it != body.end() && it->is_string()) kind = it->get<std::string>();
    const auto reloaded = web_console::console_services().reload_runtime_catalogs(kind);
    if (!reloaded) return failure_reply(200, reloaded.error().message);
    return json_text_reply(*reloaded, json{{"ok", true}, {"message", *reloaded}});
  });
}

server::Router config_api_router(const ConfigApiState& state) {
  server::Router router;
  const auto admin = [state](const Request& request) { return server::check_admin_auth(request, state.admin_token); };
  router.add(Method::Get, "/api/config/full", [admin](const Request& request) {
    if (!admin(request)) return unauthorized_without_ok();
    return json_reply(200, web_console::config_full_document());
  });
  router.add(Method::Post, "/api/config/full", [admin, state](const Request& request) {
    auto body = read_json_value(request);
    if (!body) return std::move(body.error());
    if (!admin(request)) return unauthorized();
    return post_config_full(*body, state);
  });
  router.add(Method::Post, "/api/channels/reload", [admin, state](const Request& request) {
    if (!admin(request)) return unauthorized();
    return json_reply(200, {{"ok", true}, {"message", channels_message(config_store::current_ai_config(), state)}});
  });
  router.add(Method::Post, "/api/channels/action", [admin](const Request& request) {
    auto body = read_json_body<config_schema::ChannelActionRequest>(request);
    if (!body) return std::move(body.error());
    if (!admin(request)) return unauthorized();
    return channel_action(*body);
  });
  router.add(Method::Get, "/api/relay/status", [admin](const Request& request) {
    if (!admin(request)) return unauthorized();
    return relay_status();
  });
  router.add(Method::Post, "/api/test", [admin](const Request& request) {
    if (!admin(request)) return unauthorized();
    return api_test();
  });
  router.add(Method::Post, "/api/test/email", [admin](const Request& request) {
    if (!admin(request)) return unauthorized();
    return json_reply(200, {{"ok", true},
                            {"message", web_console::console_services().test_email_connection(
                                            config_store::current_ai_config())}});
  });
  router.add(Method::Get, "/api/info", [state](const Request& request) {
    if (!info_access(request, state)) return unauthorized_without_ok();
    return json_reply(200, server_description(state));
  });
  return router;
}

}  // namespace zelt::web_api
