#include "base/lexical_path.hpp"

#include <vector>

namespace zelt::base {

namespace fs = std::filesystem;

std::optional<fs::path> normalize_path_lexically(const fs::path& path, LeadingParent mode) {
  std::vector<fs::path> kept;
  for (const fs::path& component : path.relative_path()) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (kept.empty()) {
        if (mode == LeadingParent::Fail) return std::nullopt;
        continue;
      }
      kept.pop_back();
      continue;
    }
    kept.push_back(component);
  }
  fs::path out = path.root_path();
  for (const fs::path& component : kept) out /= component;
  return out;
}

fs::path normalize_path_lexically(const fs::path& path) {
  return *normalize_path_lexically(path, LeadingParent::Drop);
}

}  // namespace zelt::base
