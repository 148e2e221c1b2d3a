#include "agent/core/update/update_worker.hpp"

#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "agent/core/update/incremental.hpp"
#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/manifest_fetch.hpp"
#include "agent/core/update/manifest_signature.hpp"
#include "agent/core/update/unsigned_text.hpp"
#include "agent/core/update/update_build_settings.hpp"
#include "agent/core/update/verified_download.hpp"
#include "base/channel.hpp"
#include "log/log.hpp"

namespace zelt::core {

namespace fs = std::filesystem;

namespace {

struct WorkerChannels {
  std::shared_ptr<base::Channel<UpdateJob>> jobs;
  std::shared_ptr<base::Channel<UpdateEvent>> events;
};

std::mutex& worker_mutex() {
  static std::mutex* mu = new std::mutex();
  return *mu;
}

// guarded by worker_mutex(); made by the first job and kept for the life of the process.
WorkerChannels& worker_channels() {
  static WorkerChannels* channels = new WorkerChannels();
  return *channels;
}

void worker_loop(std::shared_ptr<base::Channel<UpdateJob>> jobs, std::shared_ptr<base::Channel<UpdateEvent>> events) {
  while (auto job = jobs->receive()) {
    UpdateEvent event = job->manifest ? run_staging_job(*job) : UpdateEvent(run_check_job(*job));
    (void)events->send(std::move(event));
  }
}

std::uint64_t triple_part(std::string_view part) {
  const auto value = parse_unsigned_text(part, 10);
  return value ? *value : 0;
}

fs::path staging_folder() { return update_state_dir() / "staging"; }

// The first patch from the running version to the manifest's, applied into a tar pack.
UpdateResult<fs::path> stage_incremental(const IncrementalPatch& patch) {
  const auto baseline = incremental_baseline_path(patch.from_version);
  if (!baseline) return std::unexpected(UpdateError::manifest(baseline.error().message));
  const fs::path patch_file = ZELT_TRY(download_incremental_patch(patch, staging_folder()));
  const fs::path output = staging_folder() / fmt::format("incremental-{}-to-{}.tar", patch.from_version, patch.to_version);
  std::error_code ignored;
  fs::remove(output, ignored);
  if (auto applied = apply_incremental_patch(patch_file, *baseline, output); !applied)
    return std::unexpected(UpdateError::manifest(applied.error().message));
  return output;
}

}  // namespace

VersionTriple parse_version_triple(std::string_view text) {
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    parts[i] = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (dot == std::string_view::npos) {
      for (int j = i + 1; j < 3; ++j) parts[j] = {};
      break;
    }
  }
  return {triple_part(parts[0]), triple_part(parts[1]), triple_part(parts[2])};
}

Result<void> submit_update_job(UpdateJob job) {
  std::shared_ptr<base::Channel<UpdateJob>> jobs;
  {
    std::lock_guard lock(worker_mutex());
    WorkerChannels& channels = worker_channels();
    if (!channels.jobs) {
      channels.jobs = std::make_shared<base::Channel<UpdateJob>>();
      channels.events = std::make_shared<base::Channel<UpdateEvent>>();
      std::thread(worker_loop, channels.jobs, channels.events).detach();
    }
    jobs = channels.jobs;
  }
  if (!jobs->send(std::move(job))) return std::unexpected(Error("无法提交更新任务: channel closed"));
  return {};
}

std::optional<UpdateEvent> take_update_event() {
  std::shared_ptr<base::Channel<UpdateEvent>> events;
  {
    std::lock_guard lock(worker_mutex());
    events = worker_channels().events;
  }
  if (!events) return std::nullopt;
  auto event = events->try_receive();
  if (!event) return std::nullopt;
  return std::move(*event);
}

bool update_worker_started() {
  std::lock_guard lock(worker_mutex());
  return worker_channels().jobs != nullptr;
}

CheckedEvent run_check_job(const UpdateJob& job) {
  if (job.settings.manifest_url.empty()) return {NoUpdate{}};
  auto client = new_update_client(job.settings.manifest_url);
  if (!client) return {client.error()};
  auto manifest = fetch_update_manifest(*client, job.current_version, job.settings.channel);
  if (!manifest) return {manifest.error()};
  if (!(parse_version_triple(manifest->version) > parse_version_triple(job.current_version))) return {NoUpdate{}};
  if (!manifest->incremental.empty())
    ZELT_LOG_INFO("update.check", "清单 {} 含 {} 个 incremental 条目；将优先尝试补丁，失败回退全量", manifest->version,
                  manifest->incremental.size());
  if (auto platform = check_manifest_platform(*manifest, client_platform(), client_arch()); !platform)
    return {UpdateError::manifest(fmt::format("{}（拒绝跨平台更新）", platform.error().message))};
  if (!manifest->full)
    return {UpdateError::manifest("清单缺少 full 包：客户端需要全量包作为增量失败时的回退，请发布侧同时提供")};
  return {*std::move(manifest)};
}

UpdateEvent run_staging_job(const UpdateJob& job) {
  const UpdateManifest& m = *job.manifest;
  for (const IncrementalPatch& patch : m.incremental) {
    if (patch.from_version != job.current_version || patch.to_version != m.version) continue;
    auto staged = stage_incremental(patch);
    if (staged) {
      ZELT_LOG_INFO("update.stage", "incremental patch staged: {} -> {} ({})", patch.from_version, patch.to_version,
                    staged->string());
      return StagedEvent{ReadyUpdate{m, *staged, true}};
    }
    ZELT_LOG_WARN("update.stage", "incremental unavailable ({}); falling back to full package", staged.error().text());
    break;  // only the first matching entry is tried
  }
  if (!m.full)
    return StageFailedEvent{UpdateError::manifest("清单缺少 full 包：增量不可用时无法回退（发布侧必须同时提供 full）")};
  const std::shared_ptr<DownloadProgress> progress = job.progress;
  auto path = download_full_package(*m.full, staging_folder(), [progress](std::uint64_t written, std::optional<std::uint64_t> total) {
    if (!progress) return;
    progress->downloaded_bytes.store(written, std::memory_order_relaxed);
    if (total) progress->total_bytes.store(*total, std::memory_order_relaxed);
  });
  if (!path) return StageFailedEvent{path.error()};
  return StagedEvent{ReadyUpdate{m, *path, false}};
}

}  // namespace zelt::core
