// The reasoning effort requested from the model, held under the top-level configuration key
// `reasoning_effort`. Stored capitalised; "None" is a word like the others, not JSON null.
#pragma once

#include "base/record/record.hpp"

namespace zelt::config {

enum class ReasoningEffort { None, Low, Medium, High };

constexpr auto record_words(record::of<ReasoningEffort>) {
  return record::words<ReasoningEffort>("ReasoningEffort", "None", "Low", "Medium", "High");
}

}  // namespace zelt::config
