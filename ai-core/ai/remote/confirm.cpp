#include "ai/remote/confirm.hpp"

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "ai/session/live_state.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool is_abort_command(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kWords = {"abort", "/abort", "cancel",   "/cancel", "中断",
                                                             "中止",  "停止",   "取消任务", "停止任务"};
  const std::string word = ascii_lower(base::trim_unicode_space(text));
  for (const auto candidate : kWords)
    if (word == candidate) return true;
  return false;
}

std::optional<session::PendingConfirm> pending_watchdog_prompt(const session::RemoteRuntime& runtime,
                                                               std::string_view source) {
  std::shared_ptr<session::LiveStateCell> status;
  {
    std::lock_guard lock(runtime.turns.mu);
    auto found = runtime.turns.value.find(source);
    if (found == runtime.turns.value.end()) return std::nullopt;
    status = found->second.status;
  }
  // The turns lock is let go before the state's own lock is taken.
  if (!status) return std::nullopt;
  std::lock_guard lock(status->mu);
  return status->state.pending_confirm;
}

std::string watchdog_prompt_text(const session::PendingConfirm& prompt, bool english) {
  const bool writes = prompt.kind == session::WatchdogKind::AbandonableWrite;
  if (english)
    return fmt::format("⏳ Tool `{}` has been running for {}s. Reply 1 = keep waiting; 2 = abort this turn.{}",
                       prompt.prompt, prompt.elapsed_secs,
                       writes ? " (write: abort returns UNKNOWN — it may already have taken effect; do not retry)" : "");
  return fmt::format("⏳ 工具 `{}` 已运行 {} 秒仍在执行。回复 1 = 继续等待；回复 2 = 中止本轮。{}", prompt.prompt,
                     prompt.elapsed_secs, writes ? "（写操作：中止会返回「结果未知」，操作可能已生效，不要重试）" : "");
}

std::string confirm_timeout_notice(const config::AiConfig& config) {
  const std::uint64_t secs = config.task.remote_confirm_timeout_secs;
  const bool english = config.prompt_language == config::PromptLanguage::En;
  if (secs == 0)
    return english ? "⏱ The confirmation channel closed; send a new message to continue."
                   : "⏱ 确认通道已关闭，请重新发送消息继续。";
  if (secs < 3600)
    return english ? fmt::format("⏱ Tool confirmation timed out ({}s); the conversation is paused. Send a new message "
                                 "to continue.",
                                 secs)
                   : fmt::format("⏱ 工具确认超时（{}s），对话已暂停。可重新发送消息继续。", secs);
  return english ? fmt::format("⏱ Tool confirmation timed out (~{} hours); the conversation is paused. Send a new "
                               "message to continue.",
                               secs / 3600)
                 : fmt::format("⏱ 工具确认超时（约 {} 小时），对话已暂停。可重新发送消息继续。", secs / 3600);
}

std::string truncate_for_notice(std::string_view text) {
  return base::cut_chars(text, 48, "…");
}

}  // namespace zelt::remote
