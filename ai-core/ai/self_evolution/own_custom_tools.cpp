#include "ai/self_evolution/own_custom_tools.hpp"

#include <nlohmann/json.hpp>

#include "base/file_bytes.hpp"
#include "base/paths.hpp"

namespace zelt::self_evolution {

std::vector<std::string> own_custom_tool_names() {
  const auto bytes = base::read_file_bytes(base::data_path("ai/custom_tools.json"));
  if (!bytes || !*bytes) return {};
  const auto value = nlohmann::json::parse(**bytes, nullptr, /*allow_exceptions=*/false);
  if (!value.is_array()) return {};
  std::vector<std::string> names;
  for (const auto& item : value) {
    if (!item.is_object()) continue;
    const auto source = item.find("source");
    if (source != item.end() && source->is_string() && source->get_ref<const std::string&>().starts_with("plugin:"))
      continue;
    const auto name = item.find("name");
    if (name == item.end() || !name->is_string()) continue;
    names.push_back(name->get<std::string>());
  }
  return names;
}

}  // namespace zelt::self_evolution
