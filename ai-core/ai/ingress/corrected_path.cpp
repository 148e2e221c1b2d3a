#include "ai/ingress/corrected_path.hpp"

#include <utility>

#include "ai/ingress/mentioned_path.hpp"

namespace zelt::ingress {

std::optional<CorrectedPath> resolve_path_correction(const std::optional<std::filesystem::path>& workspace_root,
                                                     std::string token) {
  if (!workspace_root) return std::nullopt;
  auto found = resolve_mentioned_path(token, *workspace_root);
  if (!found || *found == token) return std::nullopt;
  return CorrectedPath{std::move(token), std::move(*found)};
}

}  // namespace zelt::ingress
