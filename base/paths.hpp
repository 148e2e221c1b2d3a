// The data directory that both programs share, the fixed paths under it, and the one-time carry-
// over of an older installation's data kept under a legacy folder name. Also brings in the atomic
// writes and the early log that go with them.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/early_log.hpp"
#include "base/error.hpp"

namespace zelt::base {

// True when a data-directory override is set, or ZELT_DATA_DIR exists, is valid UTF-8 and is not
// blank after trimming white space.
bool data_dir_overridden();

// The data directory: the process's data-directory override when one is set, else the trimmed
// ZELT_DATA_DIR when it is set (used unchanged; relative to the working folder when relative),
// otherwise the local application-data folder (or "." when that is unknown) joined with "zelt".
// Follows every change of the override and of the variables at the next call (resolved again
// when one of them changed); never fails; need not exist.
std::filesystem::path data_dir();

// The data directory joined with `relative`, a fixed text: joined once for each data directory
// in use, for the paths asked on every request.
std::filesystem::path fixed_data_path(std::string_view relative);

// Points the whole process at another data directory (none: back to ZELT_DATA_DIR and the
// default) without touching the environment, which other threads read while this one would
// write it. Child processes started meanwhile get ZELT_DATA_DIR set to the override in their
// own environment. For a process that switches between data directories (the self-evolution
// gate); any thread, guarded by a lock.
void set_data_dir_override(std::optional<std::filesystem::path> folder);

// The override in force, if any.
std::optional<std::filesystem::path> data_dir_override();

// The data directory joined with `relative`.
std::filesystem::path data_path(const std::filesystem::path& relative);

// The data directory joined with "logs".
std::filesystem::path logs_dir();

// The data directory's "ai/config.json".
std::filesystem::path ai_config_path();

// Runs `migrate_legacy_data_dir`, then creates the data directory with all missing parents, each
// new folder with mode 0700.
Result<void> ensure_data_dir();

// The legacy data folders ("pelora-zelt", then "zeltv0", under the local application-data folder)
// that exist as folders. Empty while ZELT_DATA_DIR is set.
std::vector<std::filesystem::path> legacy_data_dirs();

// For each legacy name in order, the base folder joined with the name and `relative` (leading "/"
// and "\" removed). No existence test. Empty while ZELT_DATA_DIR is set.
std::vector<std::filesystem::path> legacy_data_paths(std::string_view relative);

// When the data directory has no "ai/config.json", merges the first existing legacy folder into it
// (files already present are kept) and logs the outcome at INFO under "paths". Never fails.
void migrate_legacy_data_dir();

// Runs `migrate_legacy_data_dir`; then, when "ai/config.json" is still missing, copies the first
// legacy folder's "ai/config.json" there. Once for each data directory in a process: a later call
// while the same directory is in force does nothing. Never fails; a failed copy is silent.
void migrate_legacy_config();

// Copies every file of `source` (recursively) to the same relative place under `destination`
// (new folders mode 0700) when nothing exists there yet; existing files are never overwritten or compared. Folders are
// descended into, symbolic links are not (a link is copied as the file it points to). Stops at
// the first error and returns it.
Result<void> merge_missing_files(const std::filesystem::path& source,
                                 const std::filesystem::path& destination);

}  // namespace zelt::base
