#include "ai/secret_guard/unicode_text.hpp"
#include "base/text_case.hpp"

namespace zelt::secret_guard {

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace zelt::secret_guard
