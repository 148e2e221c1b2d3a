#include "ai/provider/list_sort_orders.hpp"

#include <nlohmann/json.hpp>

#include "ai/provider/text_case.hpp"

namespace zelt::provider {
namespace {

// true, false, anything else.
int dir_rank(const nlohmann::json& entry) {
  const auto it = entry.is_object() ? entry.find("is_dir") : entry.end();
  if (!entry.is_object() || it == entry.end() || !it->is_boolean()) return 2;
  return it->get<bool>() ? 0 : 1;
}

const std::string* text_member(const nlohmann::json& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

bool directory_entry_less(const nlohmann::json& a, const nlohmann::json& b) {
  const int ra = dir_rank(a), rb = dir_rank(b);
  if (ra != rb) return ra < rb;
  const std::string* na = text_member(a, "name");
  const std::string* nb = text_member(b, "name");
  if (!na || !nb) return !na && nb;
  return std::string_view(*na) < std::string_view(*nb);
}

void sort_directory_listing(std::vector<nlohmann::json>& entries) {
  std::stable_sort(entries.begin(), entries.end(), directory_entry_less);
}

std::string workspace_sort_key(const nlohmann::json& entry) {
  const std::string* name = text_member(entry, "name");
  return name ? unicode_lower(*name) : std::string();
}

void sort_workspace_list(std::vector<nlohmann::json>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return workspace_sort_key(a) < workspace_sort_key(b);
  });
}

std::string candidate_edit_key(const nlohmann::json& edit) {
  const auto part = [&](const char* key) {
    const std::string* t = text_member(edit, key);
    return t ? *t : std::string();
  };
  return part("component") + ":" + part("target") + ":" + part("field");
}

void sort_candidate_edits(std::vector<nlohmann::json>& edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return candidate_edit_key(a) < candidate_edit_key(b);
  });
}

}  // namespace zelt::provider
