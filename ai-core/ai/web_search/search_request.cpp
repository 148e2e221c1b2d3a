#include "ai/web_search/search_request.hpp"

#include "base/record/record.hpp"
#include "base/text_truncate.hpp"

namespace zelt::web_search::detail {

std::expected<http::HttpResponse, std::string> send_search_request(const http::HttpClient& client,
                                                                   http::HttpRequest request,
                                                                   Credentials credentials) {
  if (credentials == Credentials::Carried) request.max_redirects = 0;
  auto response = client.send(request);
  if (!response) return std::unexpected(transport_failure_text(response.error()));
  return std::move(*response);
}

std::expected<nlohmann::json, std::string> parse_reply(std::string_view body) {
  auto parsed = record::parse_json(body);
  if (!parsed) return std::unexpected(parsed.error().message);
  return std::move(*parsed);
}

const nlohmann::json* at_pointer(const nlohmann::json& value, const nlohmann::json::json_pointer& pointer) {
  try {
    if (!value.contains(pointer)) return nullptr;
    return &value.at(pointer);
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
}

std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::string* json_text(const nlohmann::json& value) {
  return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
}

const std::string* member_text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : json_text(*it);
}

std::string title_or_placeholder(const std::string* title) {
  return title != nullptr ? *title : std::string(kUntitled);
}

std::string first_chars(std::string_view text, std::size_t limit) {
  return std::string(base::prefix_chars(text, limit));
}

}  // namespace zelt::web_search::detail
