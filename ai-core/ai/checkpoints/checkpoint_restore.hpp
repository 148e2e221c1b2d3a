// Looking into a checkpoint and putting its files back: the difference between the checkpoint's
// tree and the working tree, the files that exist now but not in the checkpoint, and a restore
// that touches only the working tree (never the index, HEAD or branches) and deletes outside files
// only when asked to.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ai/checkpoints/checkpoint_store.hpp"
#include "base/error.hpp"

namespace zelt::checkpoints {

inline constexpr std::size_t kPreviewDiffLines = 80;
inline constexpr std::size_t kPreviewOutsideFiles = 40;
inline constexpr std::size_t kRestoreRefusalFiles = 20;

// The checkpoint's header, its diff stat against the working tree (first 80 lines) and the files
// outside it (first 40 listed, all counted).
Result<std::string> preview_checkpoint(const std::filesystem::path& root, std::string_view id);

// The checkpoint tree's content back into the working tree. Outside files (tracked or untracked,
// never ignored) refuse the restore unless `force`, which deletes those that are regular files
// under a plain relative path.
Result<std::string> restore_checkpoint_files(const std::filesystem::path& root, const CheckpointV2Meta& record,
                                             bool force);

}  // namespace zelt::checkpoints
