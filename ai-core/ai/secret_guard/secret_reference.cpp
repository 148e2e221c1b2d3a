#include "ai/secret_guard/secret_reference.hpp"

namespace zelt::secret_guard {

std::string make_secret_reference(std::string_view id) {
  std::string out(kReferenceOpen);
  out += id;
  out += kReferenceClose;
  return out;
}

std::vector<SecretReferenceSpan> find_secret_references(std::string_view text) {
  std::vector<SecretReferenceSpan> out;
  std::size_t at = 0;
  while (true) {
    const auto open = text.find(kReferenceOpen, at);
    if (open == std::string_view::npos) break;
    const auto id_start = open + kReferenceOpen.size();
    const auto close = text.find(kReferenceClose, id_start);
    if (close == std::string_view::npos) break;
    if (close > id_start)
      out.push_back({open, close + kReferenceClose.size(), std::string(text.substr(id_start, close - id_start))});
    at = close + kReferenceClose.size();
  }
  return out;
}

}  // namespace zelt::secret_guard
