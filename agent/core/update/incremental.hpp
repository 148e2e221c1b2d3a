// Incremental update patches ("PZPATCH1"): a short text header with the digest and size of the
// patched result, then one zstd frame compressed with the baseline package as raw prefix. Also
// where the baseline of an installed version is kept and how a patch is downloaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "agent/core/update/update_manifest.hpp"
#include "base/error.hpp"

namespace zelt::core {

// The largest patched result accepted; a header declaring more fails before anything is reserved.
inline constexpr std::uint64_t kMaxPatchedSize = std::uint64_t{4} << 30;

// `packages`/<version>.tar of the update state folder when it is an existing file; else the
// failure "incremental baseline tar is macOS-only for now" (the caller falls back to the full
// package).
Result<std::filesystem::path> incremental_baseline_path(std::string_view version);

// Downloads `patch` to `directory`/patch-<from>-<to>.bin through the verified download (its
// `sha256` checked, its `size` not). Gives the file's path or the download's error.
UpdateResult<std::filesystem::path> download_incremental_patch(const IncrementalPatch& patch,
                                                               const std::filesystem::path& directory);

// Applies the patch file to the baseline file and writes the result to `output` in one piece,
// only after its size and SHA-256 match the header. Every failure is a message; no patch content
// can end the process, and a failure writes nothing. Blocks; any thread.
Result<void> apply_incremental_patch(const std::filesystem::path& patch, const std::filesystem::path& baseline,
                                     const std::filesystem::path& output);

}  // namespace zelt::core
