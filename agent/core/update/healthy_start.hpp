// What a start of a new version proves: a start count per version (the start-up health record),
// the retirement of the launcher's rollback record once its watched version has started, the
// pruning of cached packages, and, from the second start on, the removal of the install layout's
// older version folders. Runs once per update controller on its thread; failures never stop a start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::core {

// `rollback.json`, written by the install layout's launcher; this system only reads and retires it.
struct RollbackRecord {
  std::string version;
  std::string previous_version;
  std::string backup;
  std::string status;  // "watching" is the one value acted on
  std::uint64_t marked_at_unix = 0;
  std::optional<std::uint64_t> rolled_back_at_unix;
  bool operator==(const RollbackRecord&) const = default;
};
constexpr auto record_fields(record::of<RollbackRecord>) {
  using R = RollbackRecord;
  return record::describe<R>("RollbackRecord", record::field("version", &R::version),
                             record::field("previous_version", &R::previous_version, record::default_value),
                             record::field("backup", &R::backup),
                             record::field("status", &R::status, record::default_value),
                             record::field("marked_at_unix", &R::marked_at_unix, record::default_value),
                             record::field("rolled_back_at_unix", &R::rolled_back_at_unix));
}

// The record of `rollback.json`, or nothing when it is missing or does not fit.
std::optional<RollbackRecord> read_rollback_record();

// Counts a start of `version` in `health/<sanitised version>.json` and then cleans up old install
// versions from its second start on. Gives the system error text of the health folder or file.
Result<void> record_startup(std::string_view version);

// With a rollback record watching `version`: deletes its backup folder (only when it lies inside
// the install root or the update state folder; a WARN otherwise) and the record. With any record:
// prunes cached packages other than `version`'s. Always deletes `launch-state.json`.
void confirm_healthy_start(std::string_view version);

// From the second start on, with an active install layout whose `current.txt` names `version`:
// `cleanup_old_versions`, with its outcome logged under `update.cleanup`.
void cleanup_after_healthy_starts(std::string_view version, std::uint64_t starts);

// Removes every version folder of the install layout other than `keep` (staging folders, names
// that are no version names, files and links stay) and `previous.txt` when none is left. Gives the
// number removed, or "read {}: {}", "stat {}: {}", "{} old version dir(s) could not be removed".
Result<std::size_t> cleanup_old_versions(const std::filesystem::path& root, std::string_view keep);

}  // namespace zelt::core
