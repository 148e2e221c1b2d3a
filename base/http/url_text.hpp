// Texts derived from request addresses: the form that may be logged or shown, and the key under
// which connections to one origin are pooled. Pure text work; the address is never resolved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::http {

// `url` without a "user:password@" (or "user@") part in its authority, so it can be logged and
// shown. Everything else, the query included, is kept unchanged. A text without "://" is
// returned unchanged.
std::string strip_url_credentials(std::string_view url);

// "scheme://host:port" of `url` in lower case, with the scheme's default port when none is
// given; the whole lower-cased text when it has no recognisable authority.
std::string url_origin_key(std::string_view url);

// `text` as a query value or form body: ASCII letters, digits and "-._~" kept, a space as "+",
// every other byte as "%XX" (upper-case hexadecimal).
std::string form_urlencode(std::string_view text);

// `text` as one path segment or query value: ASCII letters, digits and "-._~" kept, every other
// byte (a space and "/" included) as "%XX" (upper-case hexadecimal).
std::string percent_encode_component(std::string_view text);

// `reference` made absolute against `base` by curl's own address rules (an absolute reference
// stands for itself; an empty `base` admits only absolute references); nothing when either is no
// address or the HTTP library cannot be opened.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace zelt::http
