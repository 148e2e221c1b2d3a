#include "agent/core/update/auto_update.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "log/log.hpp"
#include "base/thread_name.hpp"

namespace zelt::core {

namespace {

std::atomic<bool>& switch_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

AutoUpdateTiming auto_update_timing_from_environment() {
  AutoUpdateTiming timing;
  const char* value = std::getenv("ZELT_AUTO_UPDATE_WAIT_MS");
  if (value == nullptr) return timing;
  std::uint32_t ms = 0;
  const char* end = value + std::strlen(value);
  const auto [rest, ec] = std::from_chars(value, end, ms);
  if (ec != std::errc() || rest != end || ms == 0) {
    ZELT_LOG_WARN("update", "ZELT_AUTO_UPDATE_WAIT_MS 不是正整数毫秒，使用默认等待: {}", value);
    return timing;
  }
  timing.first_tick = std::chrono::milliseconds(ms);
  timing.between_ticks = std::chrono::milliseconds(ms);
  return timing;
}

AutoUpdateHooks default_auto_update_hooks() {
  AutoUpdateHooks hooks;
  hooks.timing = auto_update_timing_from_environment();
  hooks.sleep = [](std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
    return true;
  };
  hooks.hand_over = [before_exit = hooks.timing.before_exit] {
    request_switch_after_shutdown();
    // A server that does not shut down in time is ended; the restart shell starts the new version.
    std::this_thread::sleep_for(std::chrono::seconds(30) + before_exit);
    std::_Exit(0);
  };
  return hooks;
}

bool act_on_update_state(UpdateController& controller) {
  const UpdateState& state = controller.state();
  if (const auto* available = std::get_if<AvailableState>(&state)) {
    UpdateManifest m = available->manifest;
    if (controller.settings().auto_apply) {
      ZELT_LOG_INFO("update", "发现新版本 {}，开始自动下载", m.version);
      controller.start_update_download(std::move(m));
    } else {
      ZELT_LOG_INFO("update", "发现新版本 {}（update.json 的 auto_apply=false，等待人工处理）", m.version);
      controller.settings().dismissed_version = m.version;
      (void)save_update_settings(controller.settings());
      controller.set_state(IdleState{});
    }
    return false;
  }
  if (const auto* ready = std::get_if<ReadyState>(&state)) {
    ZELT_LOG_INFO("update", "{} 已下载并校验，正在应用并重启 serve", ready->ready.manifest.version);
    auto applied = controller.apply_staged_update();
    if (applied) {
      ZELT_LOG_WARN("update", "update applied: {}; switching to the new version", *applied);
      return true;
    }
    ZELT_LOG_WARN("update", "apply failed: {} (will retry next tick)", applied.error().message);
    if (std::holds_alternative<FailedState>(controller.state())) controller.set_state(IdleState{});
    return false;
  }
  if (const auto* failed = std::get_if<FailedState>(&state)) {
    ZELT_LOG_WARN("update", "update flow error: {}", failed->message);
    controller.set_state(IdleState{});
  }
  return false;
}

void auto_update_loop(std::string version, const AutoUpdateHooks& hooks) {
  UpdateController controller(std::move(version));
  controller.restore_at_start();
  if (!hooks.sleep(hooks.timing.first_tick)) return;
  do {
    controller.tick(UpdateController::Clock::now());
    if (act_on_update_state(controller)) {
      if (hooks.hand_over) hooks.hand_over();
      return;
    }
  } while (hooks.sleep(hooks.timing.between_ticks));
}

void spawn_auto_update_thread(std::string_view version) {
  try {
    std::thread([version = std::string(version)] {
      base::name_this_thread("zelt-agent-auto-update");
      auto_update_loop(version, default_auto_update_hooks());
    }).detach();
  } catch (const std::system_error& e) {
    ZELT_LOG_WARN("update", "auto-update thread failed to start: {}", e.what());
  }
}

void request_switch_after_shutdown() {
  switch_flag().store(true);
  ::kill(::getpid(), SIGTERM);
}

bool switch_after_shutdown_requested() { return switch_flag().load(); }

}  // namespace zelt::core
