#include "ai/tools/self_config/value_path.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "ai/config/config_file.hpp"
#include "ai/tools/self_config/self_config_keys.hpp"
#include "base/record/float_text.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {

namespace {

// Segment words that mark credentials, endpoints, commands, hooks and permissions: a path holding
// one is never the model's to change, whatever list it is on.
constexpr std::array<std::string_view, 14> kRefusedSegments = {
    "key",    "url",     "pass",    "auth",     "hook",       "token",      "admin",
    "secret", "script", "api_key", "command", "password", "credential", "permissions"};

std::optional<std::uint64_t> index_segment(std::string_view segment) {
  if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  for (char c : segment)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
  if (error != std::errc() || end != segment.data() + segment.size()) return std::nullopt;
  return index;
}

std::optional<nlohmann::json> json_form(const config::AiConfig& config, std::string* error = nullptr) {
  try {
    return config::ai_config_to_json(config);
  } catch (const std::exception& failure) {
    if (error) *error = failure.what();
    return std::nullopt;
  }
}

// The values to try in order: what the text spells (up to three parses deep), then the value.
std::vector<nlohmann::json> candidate_values(const nlohmann::json& value) {
  std::vector<nlohmann::json> candidates;
  const nlohmann::json* current = &value;
  for (int parsed = 0; current->is_string() && parsed < 3; ++parsed) {
    auto next = nlohmann::json::parse(current->get_ref<const std::string&>(), nullptr, false);
    if (next.is_discarded() || next == *current) break;
    candidates.push_back(std::move(next));
    current = &candidates.back();
  }
  if (candidates.empty() || candidates.back() != value) candidates.push_back(value);
  return candidates;
}

// Writes `candidate` at the segments inside `root`; the error ends the whole write.
std::optional<std::string> write_at(nlohmann::json& root, const std::vector<std::string>& segments,
                                    const nlohmann::json& candidate) {
  nlohmann::json* at = &root;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const auto& segment = segments[i];
    if (at->is_object()) {
      auto found = at->find(segment);
      if (found == at->end()) return fmt::format("路径段 '{}' 不存在", segment);
      at = &*found;
    } else if (at->is_array()) {
      const auto index = index_segment(segment);
      if (!index) return fmt::format("'{}' 不是有效的数组索引", segment);
      if (*index >= at->size()) return fmt::format("数组索引 {} 越界", *index);
      at = &(*at)[*index];
    } else {
      return fmt::format("路径段 '{}' 不可索引", segment);
    }
  }
  const auto& last = segments.back();
  if (at->is_object()) {
    (*at)[last] = candidate;
  } else if (at->is_array()) {
    const auto index = index_segment(last);
    if (!index) return fmt::format("'{}' 不是有效的数组索引", last);
    if (*index < at->size())
      (*at)[*index] = candidate;
    else if (*index == at->size())
      at->push_back(candidate);
    else
      return fmt::format("数组索引 {} 越界（len={}）", *index, at->size());
  } else {
    return fmt::format("路径段 '{}' 不可写入", last);
  }
  return std::nullopt;
}

}  // namespace

const nlohmann::json* lookup_value_path(const nlohmann::json& root, const std::vector<std::string>& segments) {
  const nlohmann::json* at = &root;
  for (const auto& segment : segments) {
    if (at->is_object()) {
      auto found = at->find(segment);
      if (found == at->end()) return nullptr;
      at = &*found;
    } else if (at->is_array()) {
      const auto index = index_segment(segment);
      if (!index || *index >= at->size()) return nullptr;
      at = &(*at)[*index];
    } else {
      return nullptr;
    }
  }
  return at;
}

std::vector<std::string> value_path_segments(std::string_view path) {
  const std::string_view trimmed = base::trim_unicode_space(path);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const auto dot = trimmed.find('.', start);
    segments.emplace_back(trimmed.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return segments;
}

nlohmann::json self_config_get_value(const config::AiConfig& config, std::string_view path) {
  const auto form = json_form(config).value_or(nlohmann::json(nullptr));
  const auto* found = lookup_value_path(form, value_path_segments(path));
  return found ? *found : nlohmann::json(nullptr);
}

std::expected<ValueChange, std::string> self_config_set_value(config::AiConfig& config, std::string_view path,
                                                              const nlohmann::json& value, AllowlistCheck check) {
  if (check == AllowlistCheck::On && !is_self_config_path_allowed(path))
    return std::unexpected(fmt::format(
        "路径 '{}' 不在允许修改的白名单内（仅支持精确的调参叶子路径；凭据/权限/端点/预算/计划类字段不可由 AI "
        "直接修改）。允许的路径: {}",
        path, self_config_allowlist_text()));
  std::string form_error;
  const auto form = json_form(config, &form_error);
  if (!form) return std::unexpected(fmt::format("序列化配置失败: {}", form_error));
  const auto segments = value_path_segments(path);
  const auto* old_found = lookup_value_path(*form, segments);
  nlohmann::json old_value = old_found ? *old_found : nlohmann::json(nullptr);

  std::string last_error;
  for (const auto& candidate : candidate_values(value)) {
    auto edited = *form;
    if (auto refused = write_at(edited, segments, candidate)) return std::unexpected(std::move(*refused));
    auto read = config::ai_config_from_value(edited);
    if (!read) {
      last_error = read.error().message;
      continue;
    }
    config = std::move(*read);
    const auto stored = json_form(config);
    const auto* found = stored ? lookup_value_path(*stored, segments) : nullptr;
    return ValueChange{std::move(old_value), found ? *found : nlohmann::json(nullptr)};
  }
  return std::unexpected(fmt::format("反序列化配置失败: {}", last_error));
}

std::string compact_json_text(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  const auto plain = [](const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  switch (value.type()) {
    case Type::number_float: {
      // The configuration's JSON form widens its 32-bit settings (0.35 reads 0.3499999940395355);
      // such a value is written in the shortest form that reads back to the same 32-bit value, as
      // config.json holds it.
      const double number = value.get<double>();
      const auto narrow = static_cast<float>(number);
      if (std::isfinite(number) && static_cast<double>(narrow) == number) return record::f32_text(narrow);
      return plain(value);
    }
    case Type::array: {
      std::string text = "[";
      for (const auto& element : value) {
        if (text.size() > 1) text += ',';
        text += compact_json_text(element);
      }
      return text + "]";
    }
    case Type::object: {
      std::string text = "{";
      for (const auto& [key, member] : value.items()) {
        if (text.size() > 1) text += ',';
        text += plain(nlohmann::json(key));
        text += ':';
        text += compact_json_text(member);
      }
      return text + "}";
    }
    default: return plain(value);
  }
}

std::string value_preview(const nlohmann::json& value) { return base::cut_chars(compact_json_text(value), 120, "…"); }

bool is_self_config_path_allowed(std::string_view path) {
  if (!is_restricted_self_config_key(path)) return false;
  for (auto segment : value_path_segments(path)) {
    for (auto& c : segment)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (auto refused : kRefusedSegments)
      if (segment == refused) return false;
  }
  return true;
}

std::string self_config_allowlist_text() {
  std::string text;
  for (auto key : restricted_self_config_keys()) {
    if (!text.empty()) text += ", ";
    text += key;
  }
  return text;
}

std::expected<ValueChange, std::string> preview_config_set(const config::AiConfig& config, std::string_view path,
                                                           const nlohmann::json& value) {
  auto copy = config;
  auto change = self_config_set_value(copy, path, value, AllowlistCheck::On);
  if (!change) return std::unexpected(std::move(change.error()));
  return change;
}

}  // namespace zelt::tools
