#include "ai/tool_verify/path_scope.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "base/lexical_path.hpp"

namespace zelt::verify {
namespace {

bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

}  // namespace

bool path_within_any_prefix(std::string_view raw_path, std::span<const std::string> prefixes) {
  const auto path = base::normalize_path_lexically(std::filesystem::path(raw_path), base::LeadingParent::Fail);
  if (!path) return false;
  for (const auto& raw_prefix : prefixes) {
    const auto prefix = base::normalize_path_lexically(std::filesystem::path(raw_prefix), base::LeadingParent::Fail);
    if (!prefix) continue;
    if (prefix->empty()) {
      if (path->is_relative()) return true;
      continue;
    }
    if (starts_with_components(*path, *prefix)) return true;
  }
  return false;
}

std::optional<std::string> write_prefix_refusal(std::string_view path, std::span<const std::string> prefixes) {
  if (prefixes.empty() || path_within_any_prefix(path, prefixes)) return std::nullopt;
  return fmt::format("写入路径 `{}` 不在允许范围内。允许前缀：{}", path, fmt::join(prefixes, ", "));
}

}  // namespace zelt::verify
