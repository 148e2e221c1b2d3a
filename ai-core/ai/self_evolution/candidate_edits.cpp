#include "ai/self_evolution/candidate_edits.hpp"

#include <algorithm>
#include <string_view>

namespace zelt::self_evolution {

namespace {

std::string_view string_member(const nlohmann::json& edit, const char* key) {
  if (!edit.is_object()) return {};
  const auto it = edit.find(key);
  return it != edit.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

}  // namespace

std::string evolution_edit_sort_key(const nlohmann::json& edit) {
  std::string key(string_member(edit, "component"));
  key += ':';
  key += string_member(edit, "target");
  key += ':';
  key += string_member(edit, "field");
  return key;
}

void sort_evolution_edits(std::vector<nlohmann::json>& edits) {
  // std::string compares as unsigned bytes through char_traits<char>::compare (memcmp).
  std::ranges::stable_sort(edits, [](const nlohmann::json& a, const nlohmann::json& b) {
    return evolution_edit_sort_key(a) < evolution_edit_sort_key(b);
  });
}

}  // namespace zelt::self_evolution
