#include "ai/web/download_checked.hpp"

#include <fmt/format.h>

#include "ai/web/fetch_checked.hpp"

namespace zelt::web {

Result<std::string> download_checked(const std::string& url, std::vector<std::string> allowlist,
                                     DownloadLimits limits) {
  http::HttpRequest request;
  request.url = url;
  request.timeout = limits.timeout;
  request.max_response_bytes = limits.max_bytes;
  auto response = fetch_checked(std::move(request), std::move(allowlist));
  if (!response) {
    if (response.error().kind == http::TransportErrorKind::TooLarge)
      return std::unexpected(Error(fmt::format("下载失败: 超过 {} MiB 上限", limits.max_bytes / (1024 * 1024))));
    if (response.error().response_started)
      return std::unexpected(Error(fmt::format("读响应: {}", response.error().full_text())));
    return std::unexpected(Error(fmt::format("下载失败: {}", response.error().full_text())));
  }
  if (!response->is_success()) return std::unexpected(Error(fmt::format("HTTP {}", http::status_text(response->status))));
  return std::move(response->body);
}

}  // namespace zelt::web
