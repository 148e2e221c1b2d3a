// The update worker: one unnamed background thread per process that runs the slow jobs of the
// self-update one after another, in the order they were submitted: checking the manifest, and
// downloading and preparing a package. The controller submits jobs and takes the answers without
// waiting; the two channels and the thread are made by the first job and live with the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "agent/core/update/update_manifest.hpp"
#include "agent/core/update/update_settings.hpp"

namespace zelt::core {

// The counters of a staging download, written by the worker and read by the controller's thread.
struct DownloadProgress {
  std::atomic<std::uint64_t> downloaded_bytes{0};
  std::atomic<std::uint64_t> total_bytes{0};
};

// A verified package staged for installation (`ready.json`).
struct ReadyUpdate {
  UpdateManifest manifest;
  std::filesystem::path bundle;
  bool incremental = false;
  bool operator==(const ReadyUpdate&) const = default;
};
constexpr auto record_fields(record::of<ReadyUpdate>) {
  using R = ReadyUpdate;
  return record::describe<R>("ReadyUpdate", record::field("manifest", &R::manifest), record::field("bundle", &R::bundle),
                             record::field("incremental", &R::incremental));
}

// A check job (no manifest) or a staging job for `manifest`.
struct UpdateJob {
  UpdateSettings settings;
  std::string current_version;
  std::optional<UpdateManifest> manifest;
  std::shared_ptr<DownloadProgress> progress;
};

// The answer of a check: a newer manifest, or nothing newer.
struct NoUpdate {
  bool operator==(const NoUpdate&) const = default;
};
struct CheckedEvent {
  std::variant<UpdateError, NoUpdate, UpdateManifest> result;
};
struct StagedEvent {
  ReadyUpdate ready;
};
struct StageFailedEvent {
  UpdateError error;
};
using UpdateEvent = std::variant<CheckedEvent, StagedEvent, StageFailedEvent>;

// Queues `job` for the worker, making the channels and the thread first when this is the first
// job of the process. Fails with "无法提交更新任务: {}" when the worker is gone.
Result<void> submit_update_job(UpdateJob job);

// The worker's next answer if one is waiting; never blocks. Nothing before the first job.
std::optional<UpdateEvent> take_update_event();

// True once the first job has made the worker.
bool update_worker_started();

// The bodies of the two jobs, run on the worker's thread (exposed for tests).
CheckedEvent run_check_job(const UpdateJob& job);
UpdateEvent run_staging_job(const UpdateJob& job);

// The triple (major, minor, patch) of a version text: the first three parts split at '.', each an
// optional '+' and decimal digits, anything else 0 ("1.2.3-beta" gives (1, 2, 0)).
struct VersionTriple {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};
VersionTriple parse_version_triple(std::string_view text);

}  // namespace zelt::core
