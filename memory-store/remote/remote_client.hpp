// The client of another agent server's memory API: a cleaned base address, the admin token sent
// in `X-Auth`, and one blocking HTTP client (120 s per request) reused by every request. Each
// request is one exchange on the caller's thread, without retries; its reply is parsed as JSON
// for every status, then judged by status and (POST only) by `ok`. The token appears only in the
// `X-Auth` header, never in an error text.
//
// Thread-safety: an immutable client may be used by several threads at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "memory-store/records.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::memory_store {

inline constexpr std::chrono::seconds kRemoteRequestTimeout{120};
inline constexpr std::string_view kEmptyBaseUrlError = "zelt-agent 基址不能为空";
inline constexpr std::string_view kUnknownRemoteError = "unknown error";

class RemoteMemoryClient {
 public:
  RemoteMemoryClient(std::string base_url, std::string admin_token);
  ~RemoteMemoryClient();
  RemoteMemoryClient(RemoteMemoryClient&&) noexcept;
  RemoteMemoryClient& operator=(RemoteMemoryClient&&) noexcept;

  // Scheme, host, port and path prefix; never empty, never ending in "/".
  const std::string& base_url() const { return base_url_; }

 private:
  friend Result<nlohmann::json> send_remote_memory_request(const RemoteMemoryClient&, bool post, std::string_view,
                                                           const nlohmann::json*);
  std::string base_url_;
  std::string admin_token_;  // exactly as given; sent only when not empty
  std::unique_ptr<http::HttpClient> http_;
};

// The base address trimmed of white space, then of its trailing "/" characters (possibly empty).
std::string clean_memory_base_url(std::string_view base_url);

// Trims the base address, drops its trailing "/" characters and builds the client; "zelt-agent
// 基址不能为空" when nothing is left. Nothing is sent.
Result<RemoteMemoryClient> new_remote_memory_client(std::string base_url, std::string admin_token);

// POSTs `body` (a JSON object) to base URL + `path`. Errors, in the order they are judged: "记忆 API
// 请求失败: {}" (no reply), "记忆 API 响应解析失败: {}" (the body is not JSON, whatever the
// status), "记忆 API HTTP {} {}: {}" (status outside 2xx, with the reply's `error` or "unknown
// error"), then the reply's `error` (or "unknown error") when its `ok` is false.
Result<nlohmann::json> remote_memory_request(const RemoteMemoryClient& client, std::string_view path,
                                             const nlohmann::json& body);
// GETs base URL + `path_and_query`; judged like a POST but `ok` is not looked at.
Result<nlohmann::json> remote_memory_get(const RemoteMemoryClient& client, std::string_view path_and_query);

// The text for a URL query: letters, digits and "-._~" unchanged, a blank as "+", every other
// byte as %XX (upper-case hex).
std::string encode_query_value(std::string_view text);

// GETs a knowledge list and reads its `entries`; "invalid knowledge {label} response" when they
// are missing or one does not read as a KnowledgeEntry.
Result<std::vector<KnowledgeEntry>> get_knowledge_entries(const RemoteMemoryClient& client,
                                                          std::string_view path_and_query, std::string_view label);

}  // namespace zelt::memory_store
