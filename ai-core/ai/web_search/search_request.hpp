// The one road of a search adapter's request: send through a fresh search client and read the
// reply, mapping transport failures to the client's text and parsing JSON bodies with the
// parser's text. Internal to the adapters.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/web_search/search_types.hpp"

namespace zelt::web_search::detail {

// Whether the request carries a credential: such requests follow no redirect.
enum class Credentials { None, Carried };

std::expected<http::HttpResponse, std::string> send_search_request(const http::HttpClient& client,
                                                                   http::HttpRequest request,
                                                                   Credentials credentials);

std::expected<nlohmann::json, std::string> parse_reply(std::string_view body);

// The value at `pointer` in `value`, or null when the path does not lead anywhere.
const nlohmann::json* at_pointer(const nlohmann::json& value, const nlohmann::json::json_pointer& pointer);
// A request body: compact, members in byte order of their keys, bad UTF-8 replaced.
std::string compact_json(const nlohmann::json& value);

// The text of `value` when it is a JSON string, else null.
const std::string* json_text(const nlohmann::json& value);
// The member `key` of an object when it is a JSON string, else null.
const std::string* member_text(const nlohmann::json& object, const char* key);
// The title rule: a string as it is (empty kept), anything else the placeholder.
std::string title_or_placeholder(const std::string* title);

// The first `limit` characters of `text` (never cut inside a character).
std::string first_chars(std::string_view text, std::size_t limit);

}  // namespace zelt::web_search::detail
