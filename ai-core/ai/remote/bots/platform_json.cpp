#include "ai/remote/bots/platform_json.hpp"

#include <nlohmann/json.hpp>

namespace zelt::remote {

const nlohmann::json* platform_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string platform_text(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = platform_member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace zelt::remote
