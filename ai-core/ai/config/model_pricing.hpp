// The prices by which model usage is costed, held under the required configuration key
// `pricing`: one set of prices per million tokens for the whole configuration.
#pragma once

#include "base/record/record.hpp"

namespace zelt::config {

// `input_per_1m` and `output_per_1m` are required in a file; the member initialisers are the
// prices of a configuration built without a file. No sign or range is checked.
struct ModelPricing {
  // Price of one million prompt tokens.
  double input_per_1m = 0.15;
  // Price of one million completion tokens.
  double output_per_1m = 0.6;
  // Factor on the prompt price for prompt tokens read from the provider's cache.
  double cache_read_multiplier = 1.0;

  bool operator==(const ModelPricing&) const = default;
};

constexpr auto record_fields(record::of<ModelPricing>) {
  using R = ModelPricing;
  using record::field;
  return record::describe<R>("ModelPricing", field("input_per_1m", &R::input_per_1m),
                             field("output_per_1m", &R::output_per_1m),
                             field("cache_read_multiplier", &R::cache_read_multiplier, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(ModelPricing);

}  // namespace zelt::config
