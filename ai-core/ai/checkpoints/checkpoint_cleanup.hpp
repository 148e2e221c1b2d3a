// Removing old automatic checkpoints: per kind, those past the newest `keep` and those older than
// `max_age_days`; manual ones only when asked. A dry run (the default) only lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace zelt::checkpoints {

struct CleanupSettings {
  std::uint64_t keep = 20;
  std::uint64_t max_age_days = 30;
  bool include_manual = false;
  bool dry_run = true;
};

// The reply listing what was (or would be) removed. Removal rewrites the index (lines that do not
// parse survive), then deletes each folder and its private ref in `root`.
Result<std::string> cleanup_checkpoints(const std::optional<std::filesystem::path>& root,
                                        const CleanupSettings& settings, std::int64_t now_secs);

}  // namespace zelt::checkpoints
