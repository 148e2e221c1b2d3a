#include "ai/config/config_update.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/config_file.hpp"
#include "ai/config/config_overlay.hpp"
#include "ai/config/config_secret_fields.hpp"
#include "ai/config/secret_masking.hpp"

namespace zelt::config {

namespace {

using nlohmann::json;

// The member that names a list element: `id`, else `name`.
const json* element_identity(const json& element) {
  for (const char* key : {"id", "name"})
    if (const auto it = element.find(key); it != element.end() && it->is_string()) return &*it;
  return nullptr;
}

// The node at the dotted `path` of `root`, or nullptr.
template <class J>
J* at_path(J& root, std::string_view path) {
  J* node = &root;
  while (!path.empty()) {
    const std::size_t dot = path.find('.');
    const std::string step(path.substr(0, dot));
    if (!node->is_object()) return nullptr;
    const auto it = node->find(step);
    if (it == node->end()) return nullptr;
    node = &*it;
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  return node;
}

// The stored value of `member` in the element of `stored_list` that `element` names.
std::string stored_secret(const json* stored_list, const json& element, const std::string& member) {
  const json* identity = element_identity(element);
  if (!stored_list || !stored_list->is_array() || !identity) return {};
  for (const json& kept : *stored_list) {
    if (!kept.is_object()) continue;
    const json* kept_identity = element_identity(kept);
    if (!kept_identity || *kept_identity != *identity) continue;
    const auto value = kept.find(member);
    return value != kept.end() && value->is_string() ? value->get<std::string>() : std::string();
  }
  return {};
}

}  // namespace

void restore_masked_list_secrets(const json& stored, json& update) {
  for (const SecretField& field : kConfigSecretFields) {
    const std::size_t brackets = field.path.find("[].");
    if (brackets == std::string_view::npos) continue;
    const std::string_view list_path = field.path.substr(0, brackets);
    const std::string member(field.path.substr(brackets + 3));
    json* list = at_path(update, list_path);
    if (!list || !list->is_array()) continue;
    const json* stored_list = at_path(stored, list_path);
    for (json& element : *list) {
      if (!element.is_object()) continue;
      const auto value = element.find(member);
      if (value == element.end() || !value->is_string() || value->get_ref<const std::string&>() != kMaskedSecret)
        continue;
      *value = stored_secret(stored_list, element, member);
    }
  }
}

Result<void> apply_config_update_checked(AiConfig& config, const json& update) {
  json restored = update;
  try {
    restore_masked_list_secrets(ai_config_to_json(config), restored);
  } catch (const json::exception&) {
    return std::unexpected(Error(std::string(kMergeUnreadable)));
  }
  if (!apply_config_update_merged(config, restored)) return std::unexpected(Error(std::string(kMergeUnreadable)));
  return {};
}

}  // namespace zelt::config
