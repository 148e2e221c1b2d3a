// The two translation tables behind english_tool_texts.hpp, exposed for lookups and for the
// tests that hold them to the catalogue's texts.
#pragma once

#include <span>
#include <string_view>

namespace zelt::tools {

struct TextRow {
  std::string_view chinese;
  std::string_view english;
};

// Rows ordered by the byte length of `chinese`, then by its bytes; no two keys are equal.
std::span<const TextRow> tool_description_rows();
std::span<const TextRow> parameter_description_rows();

}  // namespace zelt::tools
