#include "memory-store/remote/remote_client.hpp"

#include <nlohmann/json.hpp>

#include "base/http/http_client.hpp"
#include "base/http/url_text.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::memory_store {

namespace {

// A header value cannot carry a line break or NUL; such a token is refused before anything is
// sent (curl would otherwise write it raw), and the text does not show it.
bool header_value_ok(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

RemoteMemoryClient::RemoteMemoryClient(std::string base_url, std::string admin_token)
    : base_url_(std::move(base_url)), admin_token_(std::move(admin_token)) {
  http::HttpClientOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRemoteRequestTimeout);
  http_ = std::make_unique<http::HttpClient>(std::move(options));
}

RemoteMemoryClient::~RemoteMemoryClient() = default;
RemoteMemoryClient::RemoteMemoryClient(RemoteMemoryClient&&) noexcept = default;
RemoteMemoryClient& RemoteMemoryClient::operator=(RemoteMemoryClient&&) noexcept = default;

std::string clean_memory_base_url(std::string_view base_url) {
  std::string_view cleaned = base::trim_unicode_space(base_url);
  while (!cleaned.empty() && cleaned.back() == '/') cleaned.remove_suffix(1);
  return std::string(cleaned);
}

Result<RemoteMemoryClient> new_remote_memory_client(std::string base_url, std::string admin_token) {
  std::string cleaned = clean_memory_base_url(base_url);
  if (cleaned.empty()) return std::unexpected(Error(std::string(kEmptyBaseUrlError)));
  return RemoteMemoryClient(std::move(cleaned), std::move(admin_token));
}

Result<nlohmann::json> send_remote_memory_request(const RemoteMemoryClient& client, bool post,
                                                  std::string_view path, const nlohmann::json* body) {
  http::HttpRequest request;
  request.method = post ? http::Method::Post : http::Method::Get;
  request.url = client.base_url_ + std::string(path);
  if (post) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = body->dump();
  }
  if (!client.admin_token_.empty()) {
    if (!header_value_ok(client.admin_token_))
      return std::unexpected(Error("记忆 API 请求失败: the admin token cannot be sent in a header (line break)"));
    request.headers.push_back({"X-Auth", client.admin_token_});
  }
  auto response = client.http_->send(request);
  if (!response) return std::unexpected(Error::format("记忆 API 请求失败: {}", response.error().full_text()));
  auto value = record::parse_json(response->body);
  if (!value) return std::unexpected(Error::format("记忆 API 响应解析失败: {}", value.error().message));
  auto error_member = [&]() -> std::string {
    if (value->is_object()) {
      const auto it = value->find("error");
      if (it != value->end() && it->is_string()) return it->get<std::string>();
    }
    return std::string(kUnknownRemoteError);
  };
  if (!response->is_success())
    return std::unexpected(
        Error::format("记忆 API HTTP {}: {}", http::status_text(response->status), error_member()));
  if (post && value->is_object()) {
    const auto ok = value->find("ok");
    if (ok != value->end() && ok->is_boolean() && !ok->get<bool>()) return std::unexpected(Error(error_member()));
  }
  return std::move(*value);
}

Result<nlohmann::json> remote_memory_request(const RemoteMemoryClient& client, std::string_view path,
                                             const nlohmann::json& body) {
  return send_remote_memory_request(client, true, path, &body);
}

Result<nlohmann::json> remote_memory_get(const RemoteMemoryClient& client, std::string_view path_and_query) {
  return send_remote_memory_request(client, false, path_and_query, nullptr);
}

std::string encode_query_value(std::string_view text) { return http::form_urlencode(text); }

Result<std::vector<KnowledgeEntry>> get_knowledge_entries(const RemoteMemoryClient& client,
                                                          std::string_view path_and_query, std::string_view label) {
  const nlohmann::json reply = ZELT_TRY(remote_memory_get(client, path_and_query));
  if (reply.is_object()) {
    const auto it = reply.find("entries");
    if (it != reply.end() && it->is_array())
      if (auto entries = record::from_json<std::vector<KnowledgeEntry>>(*it)) return std::move(*entries);
  }
  return std::unexpected(Error::format("invalid knowledge {} response", label));
}

}  // namespace zelt::memory_store
