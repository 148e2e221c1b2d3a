// Small readers of the confirmation code that neighbouring subsystems call: the scope word a user
// gives when opening a tool, a list argument given as text or array, and a work item found by id.
// Pure; any thread.
#pragma once

#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/grant_scope.hpp"

namespace zelt::tools {

// The scope a word names, trimmed and ASCII lower-cased: "turn"/"once" → Turn, "session" →
// Session, "long"/"always"/"persistent" → Always; nothing for any other word or empty text (the
// caller then keeps the scope it had). The one reader of grant scope words.
std::optional<GrantScope> parse_grant_scope(std::string_view text);

// A list argument: a string split at commas, semicolons and line feeds, or an array's string
// elements; each piece trimmed, empty ones dropped. Anything else, or no value, gives an empty
// list.
std::vector<std::string> string_list_arg(const nlohmann::json* value);

// The first item whose `id` equals `id` byte for byte; the items before it are consumed and
// dropped. `Items` is any input range of records with an `id` member.
template <typename Items>
auto find_work_item_by_id(Items&& items, std::string_view id)
    -> std::optional<std::remove_cvref_t<std::ranges::range_value_t<Items>>> {
  for (auto&& item : items)
    if (item.id == id) return std::forward<decltype(item)>(item);
  return std::nullopt;
}

}  // namespace zelt::tools
