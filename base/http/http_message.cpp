#include "base/http/http_message.hpp"

#include <algorithm>
#include <cctype>

namespace zelt::http {

std::string_view method_word(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  const auto same = [name](const Header& h) {
    return std::ranges::equal(h.name, name, [](unsigned char a, unsigned char b) {
      return std::tolower(a) == std::tolower(b);
    });
  };
  if (const auto it = std::ranges::find_if(headers, same); it != headers.end())
    return std::string_view(it->value);
  return std::nullopt;
}

}  // namespace zelt::http
