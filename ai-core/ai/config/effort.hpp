// The reasoning effort asked of a model: the `effort` of an API profile and the effort the model
// router escalates to (`effort_fallback`). Stored in lower case.
#pragma once

#include "base/record/record.hpp"

namespace zelt::config {

// Ordered from the least to the most effort.
enum class Effort { Low, Medium, High };

constexpr auto record_words(record::of<Effort>) { return record::words<Effort>("Effort", "low", "medium", "high"); }

}  // namespace zelt::config
