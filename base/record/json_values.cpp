#include "base/record/json_values.hpp"

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::record {

namespace {

bool names_task(const nlohmann::json& value, std::string_view task_id) {
  if (!value.is_object()) return false;
  const auto it = value.find("task_id");
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == task_id;
}

}  // namespace

std::vector<std::string_view> collect_json_strings_by_key(const nlohmann::json& values, std::string_view key,
                                                          std::optional<std::size_t> limit) {
  std::vector<std::string_view> out;
  if (!values.is_array()) return out;
  for (const nlohmann::json& value : values) {
    if (limit && out.size() >= *limit) break;
    if (!value.is_object()) continue;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) continue;
    out.emplace_back(it->get_ref<const std::string&>());
  }
  return out;
}

std::vector<nlohmann::json> filter_json_lines_by_task(std::string_view text, std::optional<std::string_view> task_id) {
  std::vector<nlohmann::json> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    Result<nlohmann::json> value = parse_json(line);
    if (!value) continue;
    if (task_id && !names_task(*value, *task_id)) continue;
    out.push_back(std::move(*value));
  }
  return out;
}

}  // namespace zelt::record
