// The one download of the installers (MCP packs, workflow packs, plugins, skills): a GET of an
// address the user gave, through fetch_checked's address guard (internal addresses only when
// allow-listed), bounded in time and in size, the body held in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace zelt::web {

struct DownloadLimits {
  std::chrono::seconds timeout{60};
  std::size_t max_bytes = 64 * 1024 * 1024;
};

// The body. Errors: "下载失败: {}" (the request could not be made, a refused address included),
// "下载失败: 超过 {} MiB 上限" (the body grew beyond the bound; nothing is kept), "读响应: {}"
// (the body broke off), "HTTP {status}" with its reason phrase.
Result<std::string> download_checked(const std::string& url, std::vector<std::string> allowlist,
                                     DownloadLimits limits = {});

}  // namespace zelt::web
