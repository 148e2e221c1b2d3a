#include "agent/server/web_api/json_body.hpp"

#include <fmt/format.h>

#include "ai/remote/web_chat_message.hpp"
#include "base/utf8.hpp"
#include "base/text_case.hpp"

namespace zelt::web_api {

namespace {

constexpr std::string_view kWrongType = "Expected request with `Content-Type: application/json`";

bool names_json(std::string_view content_type) {
  for (const char c : content_type)
    if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)) return false;
  const std::string media = base::ascii_lower(base::trim_unicode_space(content_type.substr(0, content_type.find(';'))));
  const std::size_t slash = media.find('/');
  if (slash == std::string::npos) return false;
  const std::string_view type = std::string_view(media).substr(0, slash);
  const std::string_view subtype = std::string_view(media).substr(slash + 1);
  if (type != "application" || subtype.empty() || subtype.find('/') != std::string_view::npos) return false;
  return subtype == "json" || subtype.ends_with("+json");
}

bool is_syntax_message(std::string_view message) {
  for (int code = 0; code <= static_cast<int>(record::Syntax::recursion_limit); ++code)
    if (message == record::syntax_text(static_cast<record::Syntax>(code))) return true;
  return false;
}

}  // namespace

server::Response plain_text_reply(int status, std::string text) {
  return server::Response::plain_text(status, std::move(text));
}

std::optional<server::Response> check_json_envelope(const server::Request& request, std::size_t cap) {
  const auto content_type = server::header_value(request.headers, "content-type");
  if (!content_type || !names_json(*content_type)) return plain_text_reply(415, std::string(kWrongType));
  if (request.body.size() > cap)
    return plain_text_reply(413, "Failed to buffer the request body: length limit exceeded");
  return std::nullopt;
}

std::expected<nlohmann::json, server::Response> read_json_value(const server::Request& request, std::size_t cap) {
  if (auto refusal = check_json_envelope(request, cap)) return std::unexpected(std::move(*refusal));
  record::TextReader r(request.body);
  nlohmann::json value;
  if (r.parse_json(value) && r.finish()) return value;
  return std::unexpected(detail::body_refusal(r.error(), request.body, ""));
}

namespace detail {

server::Response body_refusal(const record::ReadError& error, std::string_view body, std::string_view path) {
  const bool syntax = is_syntax_message(error.message);
  std::string detail = path.empty() ? error.message : fmt::format("{}: {}", path, error.message);
  if (error.point) {
    const auto at = record::line_column(body, *error.point);
    detail += fmt::format(" at line {} column {}", at.line, at.column);
  }
  if (syntax) return plain_text_reply(400, "Failed to parse the request body as JSON: " + detail);
  return plain_text_reply(422, "Failed to deserialize the JSON body into the target type: " + detail);
}

}  // namespace detail

std::optional<std::string> body_text_member(const nlohmann::json& body, std::string_view key) {
  return remote::json_string_member(body, key);
}

std::optional<bool> body_bool_member(const nlohmann::json& body, std::string_view key) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find(key);
  if (it == body.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace zelt::web_api
