#include "ai/shell/tool_hooks.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "ai/sandbox/exec_audit.hpp"
#include "base/process.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::shell {
namespace {

constexpr std::string_view kToolHooksLog = "ai.hooks";
constexpr std::size_t kHookTextChars = 16000;
constexpr auto kPollInterval = std::chrono::milliseconds(50);

std::string_view phase_word(HookPhase phase) { return phase == HookPhase::Pre ? "pre" : "post"; }

}  // namespace

// The limit counts characters on both sides of the test, so a text of many multi-byte characters
// within the limit comes back whole, without a stray "…".
std::string clip_hook_text(std::string_view text) { return base::cut_chars(text, kHookTextChars, "…"); }

void run_tool_hook(std::uint32_t timeout_secs, std::string_view script, std::string_view tool,
                   std::string_view arguments, HookPhase phase, HookStatus status) {
  const std::string_view phase_text = phase_word(phase);
  const std::uint32_t timeout = timeout_secs == 0 ? 1 : timeout_secs;
  base::ProcessCommand command;
  command.program = "sh";
  command.arg("-c").arg(std::string(script));
  command.creation_flags = base::kCreateNoWindow;  // its own process group, ended as a whole
  command.env("ZELT_TOOL", std::string(tool))
      .env("ZELT_TOOL_ARGS", clip_hook_text(arguments))
      .env("ZELT_HOOK_PHASE", std::string(phase_text));
  if (status != HookStatus::None) command.env("ZELT_TOOL_STATUS", status == HookStatus::Ok ? "ok" : "err");

  sandbox::append_exec_audit("hook", tool,
                             fmt::format("{} timeout={}s script={}", phase_text, timeout, clip_hook_text(script)));
  auto started = base::Process::start(command);
  if (!started) {
    log::warn(kToolHooksLog, fmt::format("hook spawn 失败 ({}/{}): {}", phase_text, tool, started.error().message));
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (auto ended = started->try_wait()) {
      if (!ended->success())
        log::warn(kToolHooksLog,
                  fmt::format("hook 非零退出 ({}/{}): {}", phase_text, tool, base::exit_status_text(*ended)));
      return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    if (elapsed.count() >= static_cast<std::int64_t>(timeout)) {
      (void)started->kill();
      (void)started->wait();
      log::warn(kToolHooksLog, fmt::format("hook 超时 {}s ({}/{})，已终止", timeout, phase_text, tool));
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

void run_post_tool_hook(const config::HookSettings& settings, std::string_view tool, std::string_view arguments,
                        bool succeeded) {
  if (!settings.enabled || base::is_unicode_blank(settings.post_tool)) return;
  run_tool_hook(settings.timeout_secs, settings.post_tool, tool, arguments, HookPhase::Post,
                succeeded ? HookStatus::Ok : HookStatus::Err);
}

}  // namespace zelt::shell
