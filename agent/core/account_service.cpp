#include "agent/core/account_service.hpp"

#include <nlohmann/json.hpp>

#include "base/http/http_client.hpp"
#include "base/paths.hpp"
#include "base/record/record.hpp"

namespace zelt::core {

std::filesystem::path account_dir() { return base::data_dir() / "account"; }

std::expected<http::HttpResponse, http::TransportError> send_account_request(const AccountRequest& request) {
  const http::HttpClient client;
  http::HttpRequest sent;
  sent.method = request.method;
  sent.url = request.url;
  if (request.bearer) sent.headers.push_back({"Authorization", "Bearer " + *request.bearer});
  if (request.body) {
    sent.headers.push_back({"Content-Type", "application/json"});
    sent.body = request.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  sent.timeout = request.timeout;
  sent.max_redirects = 0;
  return client.send(sent);
}

nlohmann::json account_reply_json(const http::HttpResponse& response) {
  auto parsed = record::parse_json(response.body);
  return parsed ? std::move(*parsed) : nlohmann::json();
}

}  // namespace zelt::core
