#include "agent/core/update/update_address.hpp"

#include "base/http/url_parts.hpp"
#include "base/utf8.hpp"

namespace zelt::core {

bool is_local_update_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

bool is_local_update_address(std::string_view url) {
  const auto parts = http::parse_absolute_url(base::trim_unicode_space(url));
  return parts && is_local_update_host(parts->host);
}

Result<void> validate_update_url(std::string_view url) {
  const std::string_view trimmed = base::trim_unicode_space(url);
  if (trimmed.empty()) return std::unexpected(Error("更新地址为空"));
  const auto parts = http::parse_absolute_url(trimmed);
  if (!parts) return std::unexpected(Error::format("更新地址无效: {}", parts.error().message));
  if (parts->scheme == "https" || is_local_update_host(parts->host)) return {};
  return std::unexpected(Error::format("更新地址必须使用 HTTPS（仅 localhost 允许 HTTP）: {}", trimmed));
}

}  // namespace zelt::core
