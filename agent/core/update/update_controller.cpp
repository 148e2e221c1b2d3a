#include "agent/core/update/update_controller.hpp"

#include <openssl/sha.h>

#include <system_error>

#include <fmt/format.h>

#include "agent/core/update/file_write.hpp"
#include "agent/core/update/healthy_start.hpp"
#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/package_install.hpp"
#include "agent/core/update/staged_install.hpp"
#include "agent/core/update/verified_download.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/record/debug_form.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::core {

namespace fs = std::filesystem;

namespace {

fs::path ready_path() { return update_state_dir() / "ready.json"; }

}  // namespace

bool manifest_acceptable(const UpdateManifest& m, std::string_view current_version,
                         const std::optional<std::string>& highest_version, const std::optional<std::uint64_t>& last_sequence) {
  const VersionTriple offered = parse_version_triple(m.version);
  const VersionTriple current = parse_version_triple(current_version);
  if (!(offered > current)) return false;
  if (m.min_version) {
    const std::string_view minimum = base::trim_unicode_space(*m.min_version);
    if (!minimum.empty() && !(current > parse_version_triple(minimum)) && current_version != minimum) return false;
  }
  if (highest_version && !base::trim_unicode_space(*highest_version).empty() &&
      offered < parse_version_triple(*highest_version))
    return false;
  if (last_sequence) return m.sequence && *m.sequence >= *last_sequence;
  return true;
}

unsigned install_bucket(std::string_view install_id) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(install_id.data()), install_id.size(), digest);
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | digest[i];
  return static_cast<unsigned>(value % 100);
}

void clear_ready_update() {
  std::error_code ignored;
  fs::remove(ready_path(), ignored);
}

std::optional<ReadyUpdate> load_ready_update(std::string_view current_version) {
  const auto bytes = base::read_file_bytes(ready_path());
  if (!bytes || !*bytes) return std::nullopt;
  auto ready = record::from_text<ReadyUpdate>(**bytes);
  const auto invalid = [] {
    clear_ready_update();
    return std::nullopt;
  };
  if (!ready) return invalid();
  if (!(parse_version_triple(ready->manifest.version) > parse_version_triple(current_version))) return invalid();
  std::error_code ec;
  const fs::path state = fs::canonical(update_state_dir(), ec);
  if (ec) return invalid();
  const fs::path bundle = fs::canonical(ready->bundle, ec);
  if (ec) return invalid();
  if (!base::path_starts_with(bundle, state) || bundle == state || !fs::is_regular_file(bundle, ec)) return invalid();
  ready->bundle = bundle;
  return *std::move(ready);
}

UpdateController::UpdateController(std::string current_version)
    : settings_(load_update_settings()), current_version_(std::move(current_version)) {}

void UpdateController::restore_at_start() {
  if (auto ready = load_ready_update(current_version_)) {
    state_ = ReadyState{*std::move(ready)};
    prompt_visible_ = true;
  } else if (settings_.enabled && settings_.check_on_startup) {
    check_updates_now();
  }
}

void UpdateController::check_updates_now() {
  if (!settings_.enabled) return;
  if (std::holds_alternative<ReadyState>(state_)) {
    prompt_visible_ = true;
    return;
  }
  state_ = CheckingState{};
  prompt_visible_ = false;
  if (auto submitted = submit_update_job(UpdateJob{settings_, current_version_, std::nullopt, nullptr}); !submitted) {
    state_ = FailedState{fmt::format("更新检查入队失败: {}", submitted.error().message)};
    prompt_visible_ = true;
  }
}

void UpdateController::start_update_download(UpdateManifest manifest) {
  download_progress_ = std::make_shared<DownloadProgress>();
  download_progress_->total_bytes = manifest.full ? manifest.full->size : 0;
  state_ = BusyState{manifest, ""};
  prompt_visible_ = false;
  download_abandoned_ = false;
  if (auto submitted = submit_update_job(UpdateJob{settings_, current_version_, std::move(manifest), download_progress_});
      !submitted) {
    download_progress_.reset();
    state_ = FailedState{fmt::format("更新下载入队失败: {}", submitted.error().message)};
    prompt_visible_ = true;
  }
}

void UpdateController::poll_update_state() {
  if (!startup_checked_) {
    startup_checked_ = true;
    startup_health_check();
  }
  while (auto event = take_update_event()) {
    last_event_at_ = Clock::now();
    handle(std::move(*event));
  }
}

void UpdateController::tick(Clock::time_point now) {
  poll_update_state();
  if (!settings_.enabled || settings_.check_interval_hours == 0) return;
  if (last_event_at_) {
    const auto waited = now > *last_event_at_ ? std::chrono::duration_cast<std::chrono::seconds>(now - *last_event_at_)
                                               : std::chrono::seconds(0);
    if (waited < std::chrono::seconds(std::uint64_t{settings_.check_interval_hours} * 3600)) return;
  }
  if (std::holds_alternative<IdleState>(state_) || std::holds_alternative<FailedState>(state_)) check_updates_now();
}

void UpdateController::dismiss_update(const UpdateManifest& manifest) {
  settings_.dismissed_version = manifest.version;
  if (auto saved = save_update_settings(settings_); !saved)
    ZELT_LOG_WARN("update.check", "failed to save the dismissed version: {}", saved.error().message);
  if (std::holds_alternative<BusyState>(state_) && download_progress_) download_abandoned_ = true;
  download_progress_.reset();
  state_ = IdleState{};
  prompt_visible_ = false;
}

void UpdateController::close_update_failure() {
  prompt_visible_ = false;
  if (std::holds_alternative<FailedState>(state_)) state_ = IdleState{};
}

void UpdateController::handle(UpdateEvent event) {
  if (auto* checked = std::get_if<CheckedEvent>(&event)) return handle_checked(std::move(*checked));
  if (download_abandoned_) {
    // The answer of a download the user dismissed: nothing is staged or shown for it.
    download_abandoned_ = false;
    return;
  }
  if (auto* staged = std::get_if<StagedEvent>(&event)) {
    download_progress_.reset();
    const ReadyUpdate& r = staged->ready;
    ZELT_LOG_INFO("update.stage", "更新包已就绪: {}（{}，{}）", r.manifest.version, r.bundle.string(),
                  r.incremental ? "增量" : "全量");
    std::error_code ec;
    fs::create_directories(update_state_dir(), ec);
    Result<void> written = ec ? Result<void>(std::unexpected(Error(ec.message())))
                              : write_whole_file(ready_path(), record::to_text_pretty(r));
    if (!written)
      ZELT_LOG_WARN("update.stage", "写入 ready.json 失败（本次仍可安装，重启后需重新下载）: {}", written.error().message);
    state_ = ReadyState{r};
    prompt_visible_ = true;
    return;
  }
  auto& failed = std::get<StageFailedEvent>(event);
  download_progress_.reset();
  ZELT_LOG_WARN("update.stage", "更新失败: {}", failed.error.text());
  state_ = FailedState{failed.error.text()};
  prompt_visible_ = true;
}

void UpdateController::handle_checked(CheckedEvent event) {
  if (auto* error = std::get_if<UpdateError>(&event.result)) {
    if (error->kind != UpdateError::Kind::NotConfigured) ZELT_LOG_WARN("update.check", "检查更新失败: {}", error->text());
    state_ = IdleState{};
    return;
  }
  if (std::holds_alternative<NoUpdate>(event.result)) {
    state_ = IdleState{};
    return;
  }
  UpdateManifest m = std::get<UpdateManifest>(std::move(event.result));
  if (!manifest_acceptable(m, current_version_, settings_.highest_version, settings_.last_sequence)) {
    ZELT_LOG_WARN("update.check", "refusing manifest {} (current {}, highest {}, sequence {}/{}): anti-downgrade/anti-replay",
                  m.version, current_version_, record::debug_form(settings_.highest_version),
                  record::debug_form(m.sequence), record::debug_form(settings_.last_sequence));
    state_ = IdleState{};
    return;
  }
  if (m.rollout) {
    const unsigned r = *m.rollout;
    const unsigned bucket = install_bucket(settings_.install_id);
    const bool in = r >= 100 || (r > 0 && bucket < r);
    if (!in) {
      ZELT_LOG_INFO("update.check", "manifest {} not in rollout {}% (install bucket {})", m.version, r, bucket);
      state_ = IdleState{};
      return;
    }
  }
  bool changed = false;
  if (!settings_.highest_version || parse_version_triple(*settings_.highest_version) < parse_version_triple(m.version)) {
    settings_.highest_version = m.version;
    changed = true;
  }
  if (m.sequence && (!settings_.last_sequence || *settings_.last_sequence < *m.sequence)) {
    settings_.last_sequence = m.sequence;
    changed = true;
  }
  if (changed) (void)save_update_settings(settings_);
  if (settings_.dismissed_version && *settings_.dismissed_version == m.version) {
    state_ = IdleState{};
    return;
  }
  ZELT_LOG_INFO("update.check", "发现新版本 {}（当前 {}，mode=full-only）", m.version, current_version_);
  state_ = AvailableState{std::move(m)};
  prompt_visible_ = true;
}

Result<std::string> UpdateController::apply_staged_update() {
  const auto* ready_state = std::get_if<ReadyState>(&state_);
  if (!ready_state) return std::unexpected(Error("无待应用的更新"));
  const ReadyUpdate ready = ready_state->ready;
  const UpdateManifest& m = ready.manifest;
  download_progress_.reset();
  state_ = BusyState{m, "正在应用…"};
  prompt_visible_ = false;

  UpdateResult<void> installed;
  if (ready.incremental) {
    installed = install_incremental_pack(ready.bundle, m);
    if (!installed) {
      ZELT_LOG_WARN("update.apply", "incremental apply failed ({}); retrying with full package", installed.error().text());
      if (!m.full) {
        installed = std::unexpected(UpdateError::manifest("增量应用失败，且清单缺少 full 包，无法回退"));
      } else {
        const fs::path full = update_state_dir() / "staging" / "full-package.zip";
        installed = download_verified(m.full->url, full, m.full->sha256);
        if (installed) installed = install_full_package(full, m);
      }
    }
  } else {
    installed = install_full_package(ready.bundle, m);
  }
  if (!installed) {
    state_ = FailedState{installed.error().text()};
    prompt_visible_ = true;
    return std::unexpected(Error(installed.error().text()));
  }
  if (auto pending = mark_update_pending(m.version); !pending)
    ZELT_LOG_WARN("update.health", "failed to write update pending marker (continuing restart): {}", pending.error().message);
  if (auto restart = request_restart(); !restart) {
    clear_update_pending();
    const std::string text = fmt::format("更新暂存完成但重启失败: {}", restart.error().text());
    state_ = FailedState{text};
    prompt_visible_ = true;
    return std::unexpected(Error(text));
  }
  ZELT_LOG_INFO("update.apply", "已调度 {} 的安装，等待进程退出", m.version);
  clear_ready_update();
  state_ = IdleState{};
  prompt_visible_ = false;
  return fmt::format("更新已安排（{}），应用退出后完成替换", m.version);
}

void UpdateController::startup_health_check() {
  if (auto recorded = record_startup(current_version_); !recorded)
    ZELT_LOG_WARN("update.health", "failed to write startup health marker: {}", recorded.error().message);
  if (const auto pending = read_pending_version()) {
    if (*pending != current_version_) {
      ZELT_LOG_WARN("update.health", "unfinished update pending={}; current {}", *pending, current_version_);
    } else {
      clear_update_pending();
      ZELT_LOG_INFO("update.health", "new version {} started; pending cleared", *pending);
    }
  }
  confirm_healthy_start(current_version_);
}

}  // namespace zelt::core
