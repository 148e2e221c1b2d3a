#include "agent/core/update/update_manifest.hpp"

#include <fmt/format.h>

#include "ai/secret_guard/binary_text.hpp"
#include "base/utf8.hpp"

namespace zelt::core {

namespace {

bool is_version_name_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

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

std::string sanitize_version_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  base::for_each_code_point(text, [&](char32_t c) { out.push_back(is_version_name_char(c) ? static_cast<char>(c) : '_'); });
  return out;
}

}  // namespace zelt::core
