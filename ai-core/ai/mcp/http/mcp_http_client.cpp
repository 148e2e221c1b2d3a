#include "ai/mcp/http/mcp_http_client.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/mcp/http/mcp_http_answer.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/http/http_client.hpp"
#include "base/utf8.hpp"

namespace zelt::mcp {

namespace {

using Clock = std::chrono::steady_clock;
using Failure = McpHttpClient::Failure;

constexpr auto kReleaseTimeout = std::chrono::seconds(5);

nlohmann::json http_call_arguments(const nlohmann::json& arguments) {
  if (arguments.is_object()) return arguments;
  return {{"value", arguments}};
}

}  // namespace

std::pair<bool, std::string> mcp_call_result_text(const nlohmann::json& result) {
  const bool is_error = result.is_object() && result.value("isError", nlohmann::json()) == true;
  if (auto texts = mcp_result_texts(result)) return {is_error, std::move(*texts)};
  if (!result.is_object()) return {is_error, compact_json_text(result)};
  if (const auto structured = result.find("structuredContent"); structured != result.end() && !structured->is_null())
    return {is_error, compact_json_text(*structured)};
  // The wire form, members in the protocol's order rather than by name.
  nlohmann::ordered_json wire = nlohmann::ordered_json::object();
  if (const auto kind = result.find("resultType"); kind != result.end()) wire["resultType"] = *kind;
  wire["content"] = result.value("content", nlohmann::json::array());
  for (const char* key : {"structuredContent", "isError", "_meta"})
    if (const auto found = result.find(key); found != result.end()) wire[key] = *found;
  return {is_error, wire.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::expected<std::unique_ptr<McpHttpClient>, std::string> McpHttpClient::connect(const config::McpServerConfig& entry,
                                                                                  McpHttpLimits limits) {
  auto url = validate_mcp_url(entry.url);
  if (!url) return std::unexpected(std::move(url.error()));
  std::unique_ptr<McpHttpClient> client(new McpHttpClient());
  client->name_ = entry.name;
  client->url_ = *url;
  client->limits_ = limits;
  // A reference the vault leaves in place is sent as written.
  std::string token = secret_guard::expand_secret_references(base::trim_unicode_space(entry.bearer_token));
  if (!base::trim_unicode_space(token).empty()) client->bearer_token_ = std::move(token);

  const auto deadline = Clock::now() + limits.connect;
  const auto failed = [&](const Failure& failure, std::string_view form) {
    if (failure.timed_out) return fmt::format("MCP HTTP 连接超时（{} 秒）", limits.connect.count());
    return fmt::format(fmt::runtime(form), failure.text);
  };
  auto initialized = client->request("initialize", mcp_initialize_params(kMcpHttpProtocolVersion), deadline);
  if (!initialized) return std::unexpected(failed(initialized.error(), "MCP HTTP 握手失败: {}"));
  const nlohmann::json agreed = (*initialized).value("protocolVersion", nlohmann::json());
  client->protocol_version_ = agreed.is_string() ? agreed.get<std::string>() : std::string(kMcpHttpProtocolVersion);
  if (auto sent = client->exchange({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, std::nullopt,
                                   deadline);
      !sent)
    return std::unexpected(failed(sent.error(), "MCP HTTP 握手失败: {}"));

  nlohmann::json params = nlohmann::json::object();
  for (;;) {
    auto page = client->request("tools/list", params, deadline);
    if (!page) return std::unexpected(failed(page.error(), "MCP tools/list 失败: {}"));
    auto listed = listed_mcp_tools({{"result", *page}});
    client->tools_.insert(client->tools_.end(), std::make_move_iterator(listed.begin()),
                          std::make_move_iterator(listed.end()));
    const auto cursor = page->find("nextCursor");
    if (cursor == page->end() || !cursor->is_string()) break;
    params = {{"cursor", *cursor}};
  }
  client->alive_ = true;
  return client;
}

McpHttpClient::~McpHttpClient() {
  if (session_id_.empty()) return;
  http::HttpClient http;
  http::HttpRequest request;
  request.method = http::Method::Delete;
  request.url = url_;
  request.headers = {{"Mcp-Session-Id", session_id_}};
  if (!protocol_version_.empty()) request.headers.push_back({"MCP-Protocol-Version", protocol_version_});
  if (!bearer_token_.empty()) request.headers.push_back({"Authorization", fmt::format("Bearer {}", bearer_token_)});
  request.timeout = kReleaseTimeout;
  (void)http.send(request);  // the server may be gone already; nothing else depends on it
}

std::expected<nlohmann::json, Failure> McpHttpClient::exchange(const nlohmann::json& message,
                                                               std::optional<std::uint64_t> id,
                                                               Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return std::unexpected(Failure{true, {}});
  http::HttpClient http;
  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = url_;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}};
  if (!session_id_.empty()) request.headers.push_back({"Mcp-Session-Id", session_id_});
  if (!protocol_version_.empty()) request.headers.push_back({"MCP-Protocol-Version", protocol_version_});
  if (!bearer_token_.empty()) request.headers.push_back({"Authorization", fmt::format("Bearer {}", bearer_token_)});
  request.body = compact_json_text(message);
  request.timeout = left;
  request.connect_timeout = left;
  McpHttpAnswerReader receiver(id);
  auto ended = http.stream(request, receiver);
  if (!ended) {
    if (ended.error().is_timeout()) return std::unexpected(Failure{true, {}});
    return std::unexpected(Failure{false, ended.error().full_text()});
  }
  const auto& head = receiver.head();
  if (head.status == 404 && !session_id_.empty()) alive_ = false;
  if (head.status < 200 || head.status > 299)
    return std::unexpected(Failure{false, fmt::format("HTTP {}", http::status_text(head.status))});
  if (session_id_.empty())
    if (const auto session = http::find_header(head.headers, "Mcp-Session-Id"); session && !session->empty())
      session_id_ = std::string(*session);
  if (!id) return nlohmann::json();
  auto answer = receiver.answer();
  if (!answer) return std::unexpected(Failure{false, "服务器未返回响应"});
  return std::move(*answer);
}

std::expected<nlohmann::json, Failure> McpHttpClient::request(std::string_view method, nlohmann::json params,
                                                              Clock::time_point deadline) {
  const std::uint64_t id = next_id_++;
  auto answer =
      exchange({{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}, id, deadline);
  if (!answer) return answer;
  if (const auto error = answer->find("error"); error != answer->end())
    return std::unexpected(Failure{false, compact_json_text(*error)});
  return answer->value("result", nlohmann::json::object());
}

std::expected<std::string, std::string> McpHttpClient::call_tool(std::string_view tool,
                                                                 const nlohmann::json& arguments) {
  nlohmann::json params = {{"name", tool}};
  if (!arguments.is_null()) params["arguments"] = http_call_arguments(arguments);
  auto result = request("tools/call", std::move(params), Clock::now() + limits_.call);
  if (!result) {
    if (result.error().timed_out) return std::unexpected(fmt::format("MCP HTTP 调用超时（{} 秒）", limits_.call.count()));
    return std::unexpected(fmt::format("MCP HTTP 调用失败: {}", result.error().text));
  }
  auto [is_error, text] = mcp_call_result_text(*result);
  if (is_error) return std::unexpected(std::move(text));
  return std::move(text);
}

}  // namespace zelt::mcp
