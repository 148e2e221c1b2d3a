#include "ai/config/secret_field_paths.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace zelt::config {

namespace {

void walk(nlohmann::json& node, std::string_view rest, const nlohmann::json* element,
          const std::function<void(SecretSlot&)>& visit) {
  const std::size_t dot = rest.find('.');
  std::string_view step = rest.substr(0, dot);
  const std::string_view after = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  const bool each = step.ends_with("[]");
  if (each) step.remove_suffix(2);
  if (!node.is_object()) return;
  auto it = node.find(std::string(step));
  if (it == node.end()) return;
  nlohmann::json& child = *it;
  if (each) {
    if (!child.is_array()) return;
    for (nlohmann::json& item : child) {
      if (after.empty()) {
        if (item.is_string()) {
          SecretSlot slot{item, &item};
          visit(slot);
        }
      } else {
        walk(item, after, &item, visit);
      }
    }
    return;
  }
  if (!after.empty()) {
    walk(child, after, element, visit);
    return;
  }
  if (!child.is_string()) return;
  SecretSlot slot{child, element};
  visit(slot);
}

}  // namespace

void for_each_secret_slot(nlohmann::json& root, std::string_view path,
                          const std::function<void(SecretSlot&)>& visit) {
  if (path.empty()) return;
  walk(root, path, nullptr, visit);
}

}  // namespace zelt::config
