#include "agent/core/update/update_manifest.hpp"

#include <fmt/format.h>

#include "ai/secret_guard/binary_text.hpp"
#include "base/path_names.hpp"

namespace zelt::core {

Result<UpdateManifest> parse_update_manifest(std::string_view text) { return record::from_text<UpdateManifest>(text); }

std::string UpdateError::text() const {
  switch (kind) {
    case Kind::NotConfigured: return "未配置更新服务器";
    case Kind::Network: return fmt::format("网络错误: {}", message);
    case Kind::Manifest: return fmt::format("清单解析失败: {}", message);
    case Kind::Http: return fmt::format("HTTP {}", status);
  }
  return {};
}

std::string hex_lower(std::string_view bytes) { return secret_guard::hex_encode_lower(bytes); }

std::string sanitize_version_name(std::string_view text) { return base::portable_name_chars(text); }

}  // namespace zelt::core
