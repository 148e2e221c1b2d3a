// The project file a path named by a correction stands for: ingress correction takes a token for
// a path ("改成 src/mian.rs") and looks for the file of the workspace it most likely means.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelt::ingress {

// A token of a correction and the workspace path it was matched to.
struct CorrectedPath {
  std::string token;
  std::string found;
  bool operator==(const CorrectedPath&) const = default;
};

// The token with the workspace file it means (resolve_mentioned_path under `workspace_root`);
// none without a root, when nothing is found, or when the path found is the token itself. Reads
// the file system only; any thread.
std::optional<CorrectedPath> resolve_path_correction(const std::optional<std::filesystem::path>& workspace_root,
                                                     std::string token);

}  // namespace zelt::ingress
