// The one reader of JSON request bodies, run before any code of a route: the content type must
// name JSON, the body must fit the route family's cap, and the body must be one well-formed JSON
// value (only whitespace after it: a second value or a stray letter is "trailing characters")
// that, for a body record, fits the record. A failure is the plain-text refusal that
// ends the request (415, 413, 400 or 422), so it comes before the route's access check.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/server/http_exchange.hpp"
#include "base/record/record.hpp"

namespace zelt::web_api {

// The cap of every route family without one of its own.
inline constexpr std::size_t kDefaultBodyCap = 2'097'152;

// A plain-text refusal (`text/plain; charset=utf-8`).
server::Response plain_text_reply(int status, std::string text);

// 415 unless the `Content-Type` is visible ASCII naming application/json or application/*+json;
// 413 when the body is longer than `cap`. Nothing when both hold.
std::optional<server::Response> check_json_envelope(const server::Request& request, std::size_t cap);

// A free-form JSON body: one value, any type.
std::expected<nlohmann::json, server::Response> read_json_value(const server::Request& request,
                                                                std::size_t cap = kDefaultBodyCap);

// The member `key` of a free-form body when it is a JSON string (or boolean); nothing for another
// type, a missing member or a body that is not an object, as every route reads its members.
std::optional<std::string> body_text_member(const nlohmann::json& body, std::string_view key);
std::optional<bool> body_bool_member(const nlohmann::json& body, std::string_view key);

namespace detail {
// The refusal of a failed record read: 400 for a syntax fault, else 422; `path` is the failing
// field's path ("" at the top).
server::Response body_refusal(const record::ReadError& error, std::string_view body, std::string_view path);
}  // namespace detail

// A body record `T` (declared with the record engine): object or array form, the record's own
// rules and messages; the detail names the field's path and the point where reading stopped.
template <class T>
std::expected<T, server::Response> read_json_body(const server::Request& request, std::size_t cap = kDefaultBodyCap) {
  if (auto refusal = check_json_envelope(request, cap)) return std::unexpected(std::move(*refusal));
  record::TextReader r(request.body);
  T out{};
  if (record::read_text(r, out) && r.finish()) return out;
  // The text road tells where reading stopped; the path of the failing field comes from a read
  // of the same first value on the value road, which names it.
  std::string path;
  record::TextReader again(request.body);
  nlohmann::json value;
  if (again.parse_json(value)) {
    record::ValueContext c;
    T probe{};
    if (!record::read_value(c, value, probe) && c.error.message == r.error().message) path = c.error.path_text();
  }
  return std::unexpected(detail::body_refusal(r.error(), request.body, path));
}

}  // namespace zelt::web_api
