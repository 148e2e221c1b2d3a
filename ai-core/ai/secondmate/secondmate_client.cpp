#include "ai/secondmate/secondmate_client.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "base/http/http_client.hpp"
#include "base/http/url_parts.hpp"
#include "base/net_address.hpp"
#include "base/record/record.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::secondmate {

namespace {

using agent_org::Secondmate;

constexpr std::string_view kApiRoot = "/api/org/secondmate";

std::string_view default_port(std::string_view scheme) { return scheme == "https" ? "443" : "80"; }

// The host of a base address, for the loopback test of the token rule; empty when it does not parse.
std::string base_url_host(std::string_view base_url) {
  const auto parts = http::parse_absolute_url(base_url);
  return parts ? parts->host : std::string();
}

// Decodes a reply into its record, the reader's message behind the operation's word.
template <class T>
std::expected<T, std::string> decode_reply(const std::expected<nlohmann::json, std::string>& reply,
                                           Result<T> (*read)(const nlohmann::json&), std::string_view operation) {
  if (!reply) return std::unexpected(reply.error());
  auto record = read(*reply);
  if (!record) return std::unexpected(fmt::format("{} 响应格式错误: {}", operation, record.error().message));
  return std::move(*record);
}

std::string job_path(std::string_view job_id) { return fmt::format("{}/jobs/{}", kApiRoot, job_id); }

std::string dash_if_empty(std::string text) { return text.empty() ? "-" : text; }

}  // namespace

std::expected<Secondmate, std::string> find_secondmate(const agent_org::OrgDefinition& org, std::string_view id) {
  const std::string_view wanted = base::trim_unicode_space(id);
  if (wanted.empty()) return std::unexpected(std::string("secondmate_dispatch 需要 secondmate_id"));
  const auto found = std::find_if(org.secondmates.begin(), org.secondmates.end(),
                                  [&](const Secondmate& s) { return s.id == wanted; });
  if (found == org.secondmates.end())
    return std::unexpected(fmt::format("secondmate `{}` 未在 org `{}` 注册", wanted, org.id));
  return *found;
}

bool is_loopback_host(std::string_view host) {
  std::string_view text = base::trim_unicode_space(host);
  if (text.starts_with('[')) {
    text.remove_prefix(1);
    text = text.substr(0, text.find(']'));
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    text = text.substr(0, text.find(':'));
  }
  return base::ascii_iequals(text, "localhost") || base::is_loopback_address(text);
}

std::expected<std::string, std::string> secondmate_base_url(const Secondmate& secondmate) {
  const std::string& id = secondmate.id;
  std::string candidate;
  if (secondmate.endpoint && !base::is_unicode_blank(*secondmate.endpoint)) {
    candidate = base::trim_unicode_space(*secondmate.endpoint);
  } else {
    const std::string_view host = base::trim_unicode_space(secondmate.host);
    if (host.empty()) return std::unexpected(fmt::format("secondmate `{}` 缺少 endpoint/host", id));
    candidate = fmt::format("{}://{}", is_loopback_host(host) ? "http" : "https", host);
  }
  while (candidate.ends_with('/')) candidate.pop_back();
  const auto url = http::parse_absolute_url(candidate);
  if (!url) return std::unexpected(fmt::format("secondmate `{}` endpoint 非法: {}", id, url.error().message));
  if (url->host.empty()) return std::unexpected(fmt::format("secondmate `{}` endpoint 缺少主机", id));
  if (url->scheme == "http") {
    if (!is_loopback_host(url->host))
      return std::unexpected(
          fmt::format("secondmate `{}` 非 loopback 必须使用 https（当前 {}）", id, candidate));
  } else if (url->scheme != "https") {
    return std::unexpected(fmt::format("secondmate `{}` endpoint 必须是 http(s)", id));
  }
  if (!url->path.empty() && url->path != "/")
    return std::unexpected(fmt::format("secondmate `{}` endpoint 不能带路径", id));
  // Host names compare without regard to case, so the address is kept in the lower-case form.
  std::string base = fmt::format("{}://{}", url->scheme, base::ascii_lower(url->host));
  if (url->port && *url->port != default_port(url->scheme)) base += ":" + *url->port;
  return base;
}

std::expected<std::string, std::string> secondmate_token(const Secondmate& secondmate, std::string_view base_url) {
  std::string token;
  if (secondmate.token_env && !base::is_unicode_blank(*secondmate.token_env)) {
    const std::string name(base::trim_unicode_space(*secondmate.token_env));
    if (const char* value = std::getenv(name.c_str()); value && base::is_valid_utf8(value)) token = value;
  }
  if (!base::is_unicode_blank(token) || is_loopback_host(base_url_host(base_url))) return token;
  return std::unexpected(fmt::format(
      "secondmate `{}` 需要 token_env 指向的环境变量提供 token（非 loopback 拒绝空 token）", secondmate.id));
}

std::expected<nlohmann::json, std::string> secondmate_http_request(std::string_view method, const std::string& url,
                                                                   std::string_view token,
                                                                   const std::optional<nlohmann::json>& body,
                                                                   std::chrono::seconds timeout) {
  http::HttpClientOptions options;
  options.timeout = timeout;
  // A secondmate on this machine is reached directly: a proxy would see the bearer token of a
  // plain-http request.
  if (is_loopback_host(base_url_host(url))) options.proxy.mode = http::ProxyMode::None;
  const http::HttpClient client(options);
  http::HttpRequest request;
  if (method == "GET") {
    request.method = http::Method::Get;
  } else if (method == "POST") {
    request.method = http::Method::Post;
  } else {
    return std::unexpected(fmt::format("不支持的 secondmate HTTP 方法 `{}`", method));
  }
  request.url = url;
  // The bearer token is for the configured address only: a redirect is answered, never followed.
  request.max_redirects = 0;
  const std::string_view trimmed = base::trim_unicode_space(token);
  if (!trimmed.empty()) request.headers.push_back({"Authorization", fmt::format("Bearer {}", trimmed)});
  if (body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = body->dump();
  }
  const auto response = client.send(request);
  if (!response) {
    const auto& error = response.error();
    if (error.response_started && !error.is_timeout())
      return std::unexpected(fmt::format("读取 secondmate 响应失败: {}", error.full_text()));
    return std::unexpected(fmt::format("secondmate 请求失败: {}", error.full_text()));
  }
  if (!response->is_success())
    return std::unexpected(fmt::format("secondmate HTTP {}: {}", http::status_text(response->status),
                                       base::prefix_chars(response->body, kSecondmateErrorBodyChars)));
  auto parsed = record::parse_json(response->body);
  if (!parsed) return std::unexpected(fmt::format("解析 secondmate 响应失败: {}", parsed.error().message));
  return std::move(*parsed);
}

std::expected<agent_org::SecondmateHealth, std::string> request_secondmate_health(const std::string& base_url,
                                                                                  std::string_view token) {
  return decode_reply(secondmate_http_request("GET", fmt::format("{}{}/health", base_url, kApiRoot), token,
                                              std::nullopt, kSecondmateRequestTimeout),
                      &agent_org::secondmate_health_from_value, "health");
}

std::expected<agent_org::SecondmateJobStatus, std::string> submit_secondmate_job(
    const std::string& base_url, std::string_view token, const agent_org::SecondmateJobRequest& request) {
  return decode_reply(secondmate_http_request("POST", fmt::format("{}{}/jobs", base_url, kApiRoot), token,
                                              record::to_json(request), kSecondmateSubmitTimeout),
                      &agent_org::secondmate_job_status_from_value, "dispatch");
}

std::expected<agent_org::SecondmateJobStatus, std::string> request_secondmate_job_status(const std::string& base_url,
                                                                                         std::string_view token,
                                                                                         std::string_view job_id) {
  return decode_reply(secondmate_http_request("GET", base_url + job_path(job_id), token, std::nullopt,
                                              kSecondmateRequestTimeout),
                      &agent_org::secondmate_job_status_from_value, "status");
}

std::expected<agent_org::SecondmateJobStatus, std::string> request_secondmate_job_cancel(const std::string& base_url,
                                                                                         std::string_view token,
                                                                                         std::string_view job_id) {
  return decode_reply(secondmate_http_request("POST", base_url + job_path(job_id) + "/cancel", token,
                                              nlohmann::json::object(), kSecondmateRequestTimeout),
                      &agent_org::secondmate_job_status_from_value, "cancel");
}

std::expected<std::string, std::string> probe_secondmate(const std::filesystem::path& project_root,
                                                         std::string_view org_ref, std::string_view secondmate_id) {
  const auto org = agent_org::resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(org.error());
  const auto secondmate = find_secondmate(*org, secondmate_id);
  if (!secondmate) return std::unexpected(secondmate.error());
  if (!secondmate->enabled) return std::unexpected(fmt::format("secondmate `{}` 已禁用", secondmate->id));
  const auto base = secondmate_base_url(*secondmate);
  if (!base) return std::unexpected(base.error());
  const auto token = secondmate_token(*secondmate, *base);
  if (!token) return std::unexpected(token.error());
  const auto started = std::chrono::steady_clock::now();
  const auto health = request_secondmate_health(*base, *token);
  if (!health) return std::unexpected(health.error());
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  if (!health->ok) return std::unexpected(fmt::format("secondmate `{}` health 返回 not ok", secondmate->id));
  return fmt::format("✅ secondmate `{}` 可达 · version={} · capabilities={} · workspaces={} · {}ms", secondmate->id,
                     dash_if_empty(health->version), dash_if_empty(fmt::format("{}", fmt::join(health->capabilities, ","))),
                     dash_if_empty(fmt::format("{}", fmt::join(health->workspace_keys, ","))), elapsed);
}

}  // namespace zelt::secondmate
