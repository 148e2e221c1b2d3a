#include "memory/dreaming/dreaming_start.hpp"

#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "memory/dreaming/dreaming.hpp"

namespace zelt::memory {
namespace {

constexpr std::chrono::seconds kCheckInterval{59};

void log_failure(const config::AiConfig& config, std::string_view error) {
  const bool english = config.prompt_language == config::PromptLanguage::En;
  log::info("ai.memory", english ? fmt::format("Dreaming sweep failed: {}", error)
                                 : fmt::format("梦境扫掠失败: {}", error));
}

void start_detached(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace

void run_background_dreaming(const config::AiConfig& config, const base::WallClock& clock) {
  const auto due = dreaming_sweep_due(config, clock);
  if (!due || !*due) return;
  const auto swept = run_dreaming_sweep(config, false, clock);
  if (!swept) {
    log_failure(config, swept.error().message);
    return;
  }
  log::info("ai.memory", fmt::format("梦境扫掠完成：Light {} · REM {} 主题 · Deep 晋升 {} · staging {} · {}",
                                     swept->light, swept->rem, swept->deep, swept->staged,
                                     format_deep_filter_summary(*swept)));
}

DreamingStarter::DreamingStarter(MonotonicClock clock, ThreadStart start, Body body)
    : clock_(clock ? std::move(clock) : MonotonicClock([] { return std::chrono::steady_clock::now(); })),
      start_(start ? std::move(start) : ThreadStart(start_detached)),
      body_(body ? std::move(body) : Body([](const config::AiConfig& c) { run_background_dreaming(c); })) {}

void DreamingStarter::maybe_start(const config::AiConfig& config) {
  if (!config.memory.enabled || !config.memory.dreaming.enabled) return;
  {
    std::lock_guard lock(mu_);
    const auto now = clock_();
    if (last_check_ && std::chrono::floor<std::chrono::seconds>(now - *last_check_) <= kCheckInterval) return;
    last_check_ = now;
  }
  if (running_.exchange(true)) return;
  // The thread owns its copy of the configuration and of the body; the starter outlives it (the
  // process's one is never destroyed).
  auto work = [this, config, body = body_] {
    try {
      body(config);
    } catch (...) {
      log_failure(config, base::panic_payload_text(std::current_exception()));
    }
    running_.store(false);
  };
  try {
    start_(std::move(work));
  } catch (const std::system_error&) {
    running_.store(false);
  }
}

void maybe_start_dreaming(const config::AiConfig& config) {
  // Never destroyed: a detached sweep may still clear its flag while the process exits.
  static auto* starter = new DreamingStarter;
  starter->maybe_start(config);
}

}  // namespace zelt::memory
