// A model provider of the configuration (an element of `api_providers`): a name, a base address
// and a key. API profiles name their provider by its `id`.
#pragma once

#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// Only `id` is required. Further keys of an entry (a plan, a quota) are not part of the record
// and are lost on reading. Nothing is checked: neither that `id` is unique in the list nor that
// `base_url` is an address. `api_key` is a secret (settings_secret_fields.hpp) kept as the text
// the file holds.
struct ApiProvider {
  std::string id;
  // Display name.
  std::string name;
  std::string base_url;
  std::string api_key;

  bool operator==(const ApiProvider&) const = default;
};

constexpr auto record_fields(record::of<ApiProvider>) {
  using R = ApiProvider;
  using record::default_value;
  using record::field;
  return record::describe<R>("ApiProvider", field("id", &R::id), field("name", &R::name, default_value),
                             field("base_url", &R::base_url, default_value),
                             field("api_key", &R::api_key, default_value));
}
ZELT_RECORD_CODEC_DECLARE(ApiProvider);

}  // namespace zelt::config
