// Walking the secret fields of the configuration's JSON form by the key paths of the secret-field
// tables ("web_search.brave_api_key", "api_profiles[].api_key"): the one way the saver encrypts,
// the loader decrypts and the displays mask every secret the tables list, so a secret added to a
// table is protected everywhere without another line of code.
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::config {

// One secret text found under a table path.
struct SecretSlot {
  // The string value; the visitor may replace it by another string.
  nlohmann::json& value;
  // The list element the path went through last ("api_profiles[]" gives the profile object), or
  // null for a path without "[]". Lets messages name the entry by its `id`.
  const nlohmann::json* element = nullptr;
};

// Calls `visit` for every string value that `path` reaches in `root`, in document order of the
// lists. A member that is missing, null, not an object (on the way) or not a string (at the end)
// is skipped; a "[]" step over something that is not a list is skipped too. Nothing is created.
void for_each_secret_slot(nlohmann::json& root, std::string_view path,
                          const std::function<void(SecretSlot&)>& visit);

}  // namespace zelt::config
