#include "ai/config_schema/custom_sections.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace zelt::config_schema {

nlohmann::json custom_sections_to_json() {
  auto out = nlohmann::json::array();
  for (const auto& row : kCustomSections) {
    nlohmann::json section = {{"id", std::string(row.id)},
                              {"title", std::string(row.title)},
                              {"editor", std::string(row.editor)}};
    if (row.path) section["path"] = std::string(*row.path);
    if (row.optional) section["optional"] = true;
    out.push_back(std::move(section));
  }
  return out;
}

}  // namespace zelt::config_schema
