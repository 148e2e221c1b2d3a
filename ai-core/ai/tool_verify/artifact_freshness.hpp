// Whether the build artifacts a project names exist and are at least as new as the turn's last
// write of a configuration or source file. Reads modification times only; any thread. Folder walks
// are bounded (depth 6, 5000 entries) so a large output tree cannot stall the session thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelt::verify {

inline constexpr std::size_t kArtifactWalkDepth = 6;
inline constexpr std::size_t kArtifactWalkEntries = 5000;

// The newest modification time of a file, or of the files of a folder (walked to depth 6, at
// most 5000 entries, symbolic links skipped). None when the path is missing, unreadable, neither
// a file nor a folder, or a folder without files.
std::optional<std::filesystem::file_time_type> newest_modification_time(const std::filesystem::path& path);

// None when every artifact is fresh (or no qualifying file was written); otherwise the text that
// names the missing artifacts, else the stale ones. Relative paths are joined to `root`.
std::optional<std::string> check_artifact_freshness(std::string_view root, std::span<const std::string> artifact_paths,
                                                    std::span<const std::string> written_files);

}  // namespace zelt::verify
