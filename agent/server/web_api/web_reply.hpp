// What every handler of the web API shares around its own work: the reply language taken from
// the request, message ids turned into texts with their English fallbacks, the JSON reply shapes
// (the refusal of both access levels, the plain error reply, a service's JSON text handed on) and
// the admin gate. Pure functions of their inputs and the catalogues; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/server/http_exchange.hpp"
#include "i18n/language_tag.hpp"

namespace zelt::web_api {

using NamedArgs = std::vector<std::pair<std::string, std::string>>;

// The reply locale: the first part of the first `Accept-Language` header that names one of
// zh-CN, zh-TW, en-US or ja-JP (weights play no role); the process's current locale when none
// does, or when the header holds a byte other than a tab or 0x20-0x7E.
i18n::LanguageTag request_locale(const server::HeaderList& headers);

// The catalogue text of `id` in `locale` (then the default catalogue), else `fallback`.
std::string localize_message(const i18n::LanguageTag& locale, std::string_view id, std::string_view fallback);

// As localize_message, with `args` formatted into the catalogue text; without a catalogue text,
// each "{name}" of `fallback` is replaced by its value, argument after argument.
std::string localize_message_with_args(const i18n::LanguageTag& locale, std::string_view id,
                                       std::string_view fallback, const NamedArgs& args);

// A status-`status` reply whose body is `value` as compact JSON (keys in ascending byte order).
server::Response json_reply(int status, const nlohmann::json& value);

// 401 with `ok` false and "server-unauthorized-login" in the request's locale.
server::Response unauthorized_reply(const server::HeaderList& headers);

// `status` with only `error`: the text of `id` in the request's locale, else `fallback`.
server::Response json_error_reply(const server::HeaderList& headers, std::uint16_t status, std::string_view id,
                                  std::string_view fallback);

// `status` with `ok` false and `error`: `message`, unchanged (a fixed or passed-on text).
server::Response failure_reply(int status, std::string_view message);

// 200 with `service_answer` when it is exactly one JSON value (white space around it allowed),
// else 200 with `fallback`.
server::Response json_text_reply(std::string_view service_answer, const nlohmann::json& fallback);

// The admin gate of every admin-level handler: nothing when the request passes
// `check_admin_auth` with `admin_token`, else the reply that ends the request.
std::optional<server::Response> admin_gate(const server::Request& request, std::string_view admin_token);

}  // namespace zelt::web_api
