#include "agent/commands/config_key_path.hpp"

#include <charconv>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::commands {

namespace {

std::vector<std::string_view> split_key(std::string_view key) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = key.find('.', start);
    segments.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return segments;
}

Error type_conflict(std::string_view key, std::string_view segment) {
  return Error::format("路径 `{}` 在 `{}` 处类型冲突", key, segment);
}

// What the walk cannot go on into: a flag, number or text, and a list unless the next segment
// indexes it.
bool blocks_walk(const nlohmann::json& v, std::string_view next) {
  if (v.is_null() || v.is_object()) return false;
  return !(v.is_array() && key_path_index(next));
}

}  // namespace

std::optional<std::uint64_t> key_path_index(std::string_view segment) {
  if (segment.starts_with('+')) segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  for (char c : segment)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t index = 0;
  const auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
  if (ec != std::errc() || end != segment.data() + segment.size()) return std::nullopt;
  return index;
}

Result<const nlohmann::json*> value_at_key_path(const nlohmann::json& root, std::string_view key) {
  const nlohmann::json* current = &root;
  for (std::string_view segment : split_key(key)) {
    if (current->is_array()) {
      if (auto index = key_path_index(segment); index && *index < current->size()) {
        current = &(*current)[static_cast<std::size_t>(*index)];
        continue;
      }
    }
    if (current->is_object()) {
      auto it = current->find(std::string(segment));
      if (it != current->end()) {
        current = &*it;
        continue;
      }
    }
    return std::unexpected(Error::format("未知配置项: {}", key));
  }
  return current;
}

Result<void> set_value_at_key_path(nlohmann::json& root, std::string_view key, nlohmann::json value) {
  const std::vector<std::string_view> segments = split_key(key);
  if (segments.size() > kMaxKeyPathSegments)
    return std::unexpected(Error::format("配置项路径过长: {} 段（最多 {} 段）", segments.size(), kMaxKeyPathSegments));
  nlohmann::json* current = &root;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    const bool last = i + 1 == segments.size();
    if (auto index = key_path_index(segment)) {
      if (!current->is_array()) *current = nlohmann::json::array();
      if (*index >= current->size() + kMaxIndexGrowth)
        return std::unexpected(Error::format("路径 `{}` 的索引 `{}` 超出范围", key, segment));
      const auto at = static_cast<std::size_t>(*index);
      while (current->size() <= at) current->push_back(nullptr);
      nlohmann::json& element = (*current)[at];
      if (last) {
        element = std::move(value);
        return {};
      }
      if (element.is_null()) element = nlohmann::json::object();
      if (blocks_walk(element, segments[i + 1])) return std::unexpected(type_conflict(key, segment));
      current = &element;
      continue;
    }
    if (current->is_null()) *current = nlohmann::json::object();
    if (!current->is_object()) return std::unexpected(type_conflict(key, segment));
    nlohmann::json& member = (*current)[std::string(segment)];
    if (last) {
      member = std::move(value);
      return {};
    }
    if (member.is_null()) member = nlohmann::json::object();
    if (blocks_walk(member, segments[i + 1])) return std::unexpected(type_conflict(key, segment));
    current = &member;
  }
  return {};
}

nlohmann::json config_value_from_argument(std::string_view text) {
  Result<nlohmann::json> parsed = record::parse_json(text);
  if (parsed) return std::move(*parsed);
  return nlohmann::json(std::string(text));
}

}  // namespace zelt::commands
