#include "git/forge/forge_http.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/http/http_client.hpp"
#include "base/text_case.hpp"
#include "base/text_decoding.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::git {
namespace {

constexpr std::string_view kLogTarget = "forge";
constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr auto kRequestTimeout = std::chrono::seconds(20);

std::string setting(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  if (value == nullptr || base::is_unicode_blank(value)) return std::string(fallback);
  return base::trimmed_unicode_space(value);
}

bool is_public_github(ForgeKind kind, std::string_view host) {
  return kind == ForgeKind::GitHub && normalize_forge_host(host) == github_public_web_host();
}

// The body as text, from the character set the answer declares (UTF-8 when it declares none).
std::string body_text(const http::HttpResponse& response) {
  const auto type = http::find_header(response.headers, "Content-Type");
  const auto encoding = type ? base::sniff_declared_encoding(*type) : std::nullopt;
  if (encoding && *encoding != base::TextEncoding::Utf8)
    return base::decode_with_bom_sniffing(response.body, *encoding);
  return base::decode_utf8_lossy(response.body);
}

std::string status_message(int status, std::string_view excerpt) {
  switch (status) {
    case 401:
      if (base::is_unicode_blank(excerpt) || excerpt.find("Unauthorized") != std::string_view::npos)
        return "令牌无效或已过期（401）—— 到 Git 面板「⚙ 设置」重新填 token；若刚填过仍报此错，也可能是**这个动作不被允许**"
               "（自己审自己的 MR / 已经审过 / MR 已合并关闭）";
      return fmt::format("服务端拒绝（401）：{} —— 也可能是令牌无效/过期；这几种情况服务端都回 401，以它这句话为准", excerpt);
    case 403:
      return fmt::format("无权限或触发限流（403）—— 检查 token 的 read_api/repo 权限；{}", excerpt);
    case 404:
      return "仓库不存在或 token 看不到它（404）—— 检查 host/owner/repo 与 token 范围";
    case 429:
      return "请求过于频繁（429）—— 稍后再试（本面板不轮询）";
    default:
      break;
  }
  if (status >= 500 && status <= 599)
    return fmt::format(
        "对方服务端错误（{}）—— 这不是你的操作或令牌的问题（改用例：列表/评论/审批多半仍正常），重试通常也一样；需要查**服务端**日志。原文：{}",
        status, excerpt);
  return fmt::format("HTTP {}: {}", status, excerpt);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

GithubWebBase github_public_web_base() {
  const std::string value = setting("ZELT_GITHUB_WEB_HOST", "github.com");
  GithubWebBase out{"https", value};
  for (std::string_view scheme : {"https", "http"}) {
    const std::string prefix = std::string(scheme) + "://";
    if (value.size() >= prefix.size() && base::ascii_iequals(std::string_view(value).substr(0, prefix.size()), prefix)) {
      out = GithubWebBase{std::string(scheme), value.substr(prefix.size())};
      break;
    }
  }
  while (out.host.ends_with('/')) out.host.pop_back();
  if (out.host.empty()) out.host = "github.com";
  return out;
}

std::string github_public_web_host() { return github_public_web_base().host; }

std::string github_public_api_url() {
  std::string url = setting("ZELT_GITHUB_API_URL", "https://api.github.com");
  while (url.ends_with('/')) url.pop_back();
  return url;
}

std::string normalize_forge_host(std::string_view host) {
  std::string_view h = base::trim_unicode_space(host);
  if (h.starts_with("https://"))
    h.remove_prefix(8);
  else if (h.starts_with("http://"))
    h.remove_prefix(7);
  while (h.ends_with('/')) h.remove_suffix(1);
  return base::trimmed_unicode_space(h);
}

ForgeKind forge_kind(std::string_view host, std::string_view hint) {
  const std::string word = base::ascii_lower(base::trim_unicode_space(hint));
  if (word == "github") return ForgeKind::GitHub;
  if (word == "gitlab") return ForgeKind::GitLab;
  return contains(base::ascii_lower(normalize_forge_host(host)), "github") ? ForgeKind::GitHub : ForgeKind::GitLab;
}

std::string forge_api_base(ForgeKind kind, std::string_view host) {
  const std::string h = normalize_forge_host(host);
  if (kind == ForgeKind::GitLab) return fmt::format("https://{}/api/v4", h);
  if (is_public_github(kind, h)) return github_public_api_url();
  return fmt::format("https://{}/api/v3", h);
}

std::string forge_graphql_endpoint(ForgeKind kind, std::string_view host) {
  if (is_public_github(kind, host)) return github_public_api_url() + "/graphql";
  return fmt::format("https://{}/api/graphql", normalize_forge_host(host));
}

ForgeResult forge_request(ForgeKind kind, std::string_view host, http::Method method, const std::string& url,
                          const std::optional<nlohmann::json>& body, std::string_view token,
                          const ForgeRequestOptions& options) {
  http::HttpClientOptions client_options;
  client_options.connect_timeout = kConnectTimeout;
  client_options.timeout = options.timeout.value_or(kRequestTimeout);
  client_options.max_idle_per_host = 0;
  if (options.ca_file) client_options.tls.ca_file = *options.ca_file;
  const http::HttpClient client(std::move(client_options));

  http::HttpRequest request;
  request.method = method;
  request.url = url;
  request.library_accept = false;
  // Followed redirects never take the token to another origin (the client drops it there).
  if (kind == ForgeKind::GitHub) {
    request.headers.push_back({"Accept", "application/vnd.github+json"});
    request.headers.push_back({"User-Agent", "Pelora-Zelt"});
    request.headers.push_back({"Authorization", fmt::format("Bearer {}", token)});
  } else {
    request.headers.push_back({"PRIVATE-TOKEN", std::string(token)});
  }
  if (body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = body->dump();
  }

  const std::string_view verb = http::method_word(method);
  const auto response = client.send(request);
  if (!response) {
    std::string message = fmt::format("请求失败（{}）：{}", host, describe_transport_error(response.error()));
    log::warn(kLogTarget, fmt::format("{} {} → {}", verb, url, message));
    return std::unexpected(std::move(message));
  }
  const std::string text = body_text(*response);
  if (response->is_success()) {
    if (base::is_unicode_blank(text)) return nlohmann::json();
    try {
      return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(fmt::format("响应解析失败: {}", e.what()));
    }
  }
  log::warn(kLogTarget, fmt::format("{} {} → HTTP {} {}", verb, url, response->status, base::prefix_chars(text, 300)));
  return std::unexpected(status_message(response->status, base::prefix_chars(text, 180)));
}

std::string describe_transport_error(const http::TransportError& error) {
  std::vector<std::string_view> texts;
  for (const std::string_view text : {std::string_view(error.message), std::string_view(error.cause),
                                      std::string_view(error.os_error)}) {
    if (text.empty() || std::find(texts.begin(), texts.end(), text) != texts.end()) continue;
    texts.push_back(text);
  }
  std::string joined;
  for (const auto text : texts) {
    if (!joined.empty()) joined += " · ";
    joined += text;
  }
  if (auto hint = transport_error_hint(joined)) return fmt::format("{}\n👉 {}", joined, *hint);
  return joined;
}

std::optional<std::string> transport_error_hint(std::string_view text) {
  const std::string t = base::ascii_lower(text);
  const auto any = [&t](std::initializer_list<std::string_view> parts) {
    for (const auto part : parts)
      if (contains(t, part)) return true;
    return false;
  };
  if (contains(t, "certificate") && any({"expired", "expire"}))
    return "服务器 HTTPS 证书**已过期** —— 续期证书，或（仅自建实例、确认可信时）改用 http/SSH";
  if (any({"unknownissuer", "self-signed", "self signed", "unable to get local issuer", "invalid peer certificate",
           "certificate verify failed"}))
    return "服务器证书**不受信任**（自签名或证书链不全）—— 装好 CA，或改用 http/SSH";
  // libcurl names a host-name mismatch in words of its own.
  if ((contains(t, "hostname") && any({"mismatch", "invalid"})) ||
      contains(t, "no alternative certificate subject name matches target host name"))
    return "证书里的主机名**与访问地址不匹配** —— 检查 host 写法（含端口/别名）";
  if (any({"dns", "failed to lookup address", "nodename nor servname", "could not resolve host"}))
    return "**域名解析失败** —— 检查 host 拼写与网络/DNS";
  // The refusal itself is in the operating system's text (libcurl says only "Couldn't connect to
  // server", also for an unreachable network), which the detail carries as a cause of its own.
  if (contains(t, "connection refused")) return "**连接被拒绝** —— 端口不对或服务没起";
  if (any({"timed out", "timeout"})) return "**超时** —— 网络不通或服务无响应";
  return std::nullopt;
}

}  // namespace zelt::git
