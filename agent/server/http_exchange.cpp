#include "agent/server/http_exchange.hpp"

#include <array>

#include "base/utf8.hpp"
#include "base/text_case.hpp"

namespace zelt::server {

namespace {

constexpr std::array<std::string_view, 8> kMethodWords = {"GET",   "HEAD",    "POST",  "PUT",
                                                          "DELETE", "PATCH", "OPTIONS", "OTHER"};

// Tabs and the bytes 0x20 to 0x7E only: a header value with any other byte is not a token.
bool is_visible_ascii(std::string_view text) {
  for (const char c : text)
    if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)) return false;
  return true;
}

}  // namespace

std::string_view method_word(Method method) { return kMethodWords[static_cast<std::size_t>(method)]; }

Method method_from_word(std::string_view word) {
  for (std::size_t i = 0; i + 1 < kMethodWords.size(); ++i)
    if (kMethodWords[i] == word) return static_cast<Method>(i);
  return Method::Other;
}

std::optional<std::string_view> header_value(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (base::ascii_iequals(key, name)) return std::string_view(value);
  return std::nullopt;
}

namespace {

Response with_body(int status, std::string_view content_type, std::string body) {
  Response r;
  r.status = status;
  r.headers.emplace_back("content-type", std::string(content_type));
  r.body = std::move(body);
  return r;
}

}  // namespace

Response Response::json(int status, std::string body) { return with_body(status, "application/json", std::move(body)); }

Response Response::plain_text(int status, std::string body) {
  return with_body(status, "text/plain; charset=utf-8", std::move(body));
}

Response Response::empty(int status) {
  Response r;
  r.status = status;
  return r;
}

Response Response::streamed(int status, HeaderList headers, BodyProducer producer) {
  Response r;
  r.status = status;
  r.headers = std::move(headers);
  r.streamed_body = std::move(producer);
  return r;
}

std::string percent_decode(std::string_view text, PlusSign plus) {
  const auto hex = [](char h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus == PlusSign::Blank) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string_view> visible_header_value(const HeaderList& headers, std::string_view name) {
  const auto value = header_value(headers, name);
  if (!value || !is_visible_ascii(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> bearer_token_from_headers(const HeaderList& headers) {
  const auto value = visible_header_value(headers, "authorization");
  if (!value) return std::nullopt;
  const std::string_view text = base::trim_unicode_space(*value);
  // Exactly these two spellings of the scheme word: a client that writes another is not one of ours.
  if (!text.starts_with("Bearer ") && !text.starts_with("bearer ")) return std::nullopt;
  const std::string_view token = base::trim_unicode_space(text.substr(7));
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> x_auth_from_headers(const HeaderList& headers) {
  const auto value = visible_header_value(headers, "x-auth");
  if (!value) return std::nullopt;
  const std::string_view token = base::trim_unicode_space(*value);
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

}  // namespace zelt::server
