#include "agent/commands/admin_client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/core/app_preferences.hpp"
#include "agent/core/key_set.hpp"
#include "agent/core/serve_records.hpp"
#include "base/http/http_client.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::commands {

namespace {

using nlohmann::json;

constexpr std::chrono::seconds kRequestTimeout{10};

bool english_preferred() { return core::load_app_preferences().locale != core::Locale::ZhCn; }

// The client of the commands: the local server directly, never through a proxy (the admin token
// would reach it), with the system's certificate check and no client certificate.
const http::HttpClient& admin_http_client() {
  static const http::HttpClient client([] {
    http::HttpClientOptions options;
    options.timeout = kRequestTimeout;
    options.proxy.mode = http::ProxyMode::None;
    return options;
  }());
  return client;
}

Result<json> send(http::Method method, std::string_view path, const json* body) {
  http::HttpRequest request;
  request.method = method;
  request.url = admin_request_url(path);
  request.timeout = kRequestTimeout;
  request.max_redirects = 0;
  if (const std::string token = core::read_tokens_env().admin_token; !token.empty())
    request.headers.push_back({"X-Auth", token});
  if (body != nullptr) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = body->dump();
  }
  const auto answer = admin_http_client().send(request);
  if (!answer) return std::unexpected(Error::format("{}: {}", admin_text("request-failed"), answer.error().full_text()));
  if (method == http::Method::Get && (answer->status < 200 || answer->status > 299))
    return std::unexpected(Error::format("HTTP {}", http::status_text(answer->status)));
  auto parsed = record::parse_json(answer->body);
  if (!parsed)
    return std::unexpected(Error::format("{}: {}", admin_text("failed-to-parse-response"), parsed.error().message));
  return std::move(*parsed);
}

void write_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string admin_text(std::string_view ending) {
  return core::cli_message_text(english_preferred(), fmt::format("agent-admin-cli-admin-cli-{}", ending));
}

std::string admin_request_url(std::string_view path) {
  std::string base = core::serve_base_url(core::resolve_serve_bind());
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(path);
}

Result<void> require_running_serve() {
  const std::string bind = core::resolve_serve_bind();
  if (core::probe_serve_alive(bind)) return {};
  if (english_preferred())
    return std::unexpected(Error::format("zelt-agent serve is not running ({}). Run: zelt-agent serve --detach", bind));
  return std::unexpected(Error::format("zelt-agent serve 未运行（{}）。请先执行: zelt-agent serve --detach", bind));
}

Result<json> admin_get_json(std::string_view path) { return send(http::Method::Get, path, nullptr); }

Result<json> admin_post_json(std::string_view path, const json& body) {
  json reply = ZELT_TRY(send(http::Method::Post, path, &body));
  if (reply.is_object())
    if (const auto ok = reply.find("ok"); ok != reply.end() && *ok == false) {
      const auto error = reply.find("error");
      if (error != reply.end() && error->is_string()) return std::unexpected(Error(error->get<std::string>()));
      return std::unexpected(Error(admin_text("operation-failed")));
    }
  return reply;
}

void print_json(const json& value) {
  std::string text;
  try {
    text = value.dump(2);
  } catch (const json::exception&) {
    text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  write_out(text + "\n");
}

std::string masked_value(std::string_view value) {
  // The byte offset at which each character begins.
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < value.size(); at += base::decode_utf8_at(value, at).length) starts.push_back(at);
  const std::size_t shown = std::min<std::size_t>(4, starts.size());
  const std::string_view head = value.substr(0, shown < starts.size() ? starts[shown] : value.size());
  const std::string_view tail = value.substr(starts.empty() ? 0 : starts[starts.size() - shown]);
  return fmt::format("{}\u2026{}", head, tail);
}

void print_env_value(std::string_view name, std::string_view value) {
  write_out(fmt::format("  {}={}\n", name, value.empty() ? admin_text("not-set2") : std::string(value)));
}

void print_masked_env(std::string_view name, std::string_view value) {
  if (value.empty()) return print_env_value(name, value);
  write_out(fmt::format("  {}={} ({}, {})\n", name, masked_value(value), admin_text("length"), value.size()));
}

}  // namespace zelt::commands
