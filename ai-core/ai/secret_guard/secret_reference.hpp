// Secret references: the text "{{secret:" followed by a vault entry id and "}}", which stands
// for a vaulted value wherever text is logged, stored, shown or sent to a model.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::secret_guard {

inline constexpr std::string_view kReferenceOpen = "{{secret:";
inline constexpr std::string_view kReferenceClose = "}}";

// "{{secret:<id>}}".
std::string make_secret_reference(std::string_view id);

struct SecretReferenceSpan {
  std::size_t start = 0;  // of "{{secret:"
  std::size_t end = 0;    // after "}}"
  std::string id;
  bool operator==(const SecretReferenceSpan&) const = default;
};

// The references of `text` in order. Each "{{secret:" is closed by the first "}}" after it; an
// empty id is passed over; a "{{secret:" without a closing "}}" ends the search.
std::vector<SecretReferenceSpan> find_secret_references(std::string_view text);

}  // namespace zelt::secret_guard
